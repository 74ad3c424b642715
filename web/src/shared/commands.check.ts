// Cases for the agreement check in commands.ts. `npm run build` compiles them,
// so a check that stopped telling a renamed, retyped, missing or extra
// argument list apart fails the build here.
import type { Disagreements } from './commands';

// Kept apart from the `Same` under test, so that breaking it cannot hide here.
type Is<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
type Holds<T extends true> = T;

type PageMap = {
  a: { args: { x: string; y?: number | null }; result: null };
  b: { args: Record<string, never>; result: string };
};
type Core = { a: { x: string; y?: number | null }; b: Record<string, never> };

export type AgreementCases = [
  Holds<Is<Disagreements<PageMap, Core>, never>>,
  // a command the page map lacks, and one the core lacks
  Holds<Is<Disagreements<PageMap, Core & { c: { z: boolean } }>, 'c'>>,
  Holds<Is<Disagreements<PageMap, Omit<Core, 'b'>>, 'b'>>,
  // an argument renamed, retyped, or no longer optional
  Holds<Is<Disagreements<PageMap, Omit<Core, 'a'> & { a: { xx: string; y?: number | null } }>, 'a'>>,
  Holds<Is<Disagreements<PageMap, Omit<Core, 'a'> & { a: { x: number; y?: number | null } }>, 'a'>>,
  Holds<Is<Disagreements<PageMap, Omit<Core, 'a'> & { a: { x: string; y: number | null } }>, 'a'>>,
  // an optional argument added or dropped by the core
  Holds<Is<Disagreements<PageMap, Omit<Core, 'a'> & { a: { x: string; y?: number | null; z?: string } }>, 'a'>>,
  Holds<Is<Disagreements<PageMap, Omit<Core, 'a'> & { a: { x: string } }>, 'a'>>,
  // arguments where the page map expects none
  Holds<Is<Disagreements<PageMap, Omit<Core, 'b'> & { b: { path: string } }>, 'b'>>,
];
