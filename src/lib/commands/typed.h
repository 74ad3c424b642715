#pragma once
// Commands typed end to end: a record argument is read by the dispatcher
// into its C++ type before the handler runs, and a handler answers with a
// C++ value that is written as the pages read it. The command table thereby
// names every type the pages' TypeScript is written from.
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "lib/dispatcher.h"

namespace lib {

// Strict reading by the record's field list: absent keys keep their
// defaults, a key of the wrong kind refuses the whole record.
template <class T> common::Result<T> read_record(const Value& v) {
  T out{};
  if (auto st = common::json::decode(v, out); !st) return common::err(st.error());
  return out;
}

template <class T>
concept ListOf = requires {
  typename T::value_type;
}
&&!std::is_same_v<T, std::string>;

// A record argument (a list when T is a vector), read by `read`.
template <class T> ArgSpec record_arg(std::string name, common::Result<T> (*read)(const Value&) = &read_record<T>) {
  return ArgSpec{std::move(name), ListOf<T> ? ArgType::Array : ArgType::Object, false, std::type_index(typeid(T)),
                 [read](const Value& v) -> common::Result<std::any> {
                   auto r = read(v);
                   if (!r) return common::err(r.error());
                   return std::any(std::move(*r));
                 }};
}

// How an answer of type T is written: by the program's JSON writers
// (records by their field lists). A type whose page form is written by hand
// specialises this where its command is registered.
template <class T> struct Answer {
  static Value write(const T& v) { return common::json::write_json(v); }
};
template <class T> struct Answer<std::vector<T>> {
  static Value write(const std::vector<T>& v) {
    Value out = Value::array();
    for (const auto& item : v) out.push_back(Answer<T>::write(item));
    return out;
  }
};

// A command whose handler answers a T.
template <class T>
Command command(std::string name, std::vector<ArgSpec> args, common::Result<T> (*handler)(App&, const Args&),
                bool worker = false) {
  return Command{std::move(name), std::move(args),
                 [handler](App& app, const Args& a) -> common::Result<Value> {
                   auto r = handler(app, a);
                   if (!r) return common::err(r.error());
                   return Answer<T>::write(*r);
                 },
                 worker, std::type_index(typeid(T))};
}

}  // namespace lib
