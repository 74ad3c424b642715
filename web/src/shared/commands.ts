// Every command a page can call: its arguments and what it answers. The
// arguments are written here once more on purpose and compared, at build time,
// with the ones generated from the core's command table (contract.gen.ts):
// a command added, removed or changed in the core stops `npm run build` until
// this map says the same. The results are the core's answers as the command
// code builds them; records among them come from the generated types.

import type {
  CommandArgs,
  Config,
  FileFilter,
  HotkeyError,
  InkItem,
  NoArgs,
  Placement,
  Rgb,
  SearchItem,
  Settings,
  ToolbarItem,
} from './contract.gen';

/** `beautify_open`: the style the window starts from and the shot it shows. */
export interface BeautifyOpened {
  settings: Settings;
  width: number;
  height: number;
  /** The shot has plain margins that trimming would remove. */
  can_trim: boolean;
  /** The shot's content is off centre within its plain margins. */
  can_center: boolean;
}

/** `beautify_preview`: the number of the stored preview and where the shot sits in it. */
export interface PreviewAnswer {
  gen: number;
  placement: Placement;
}

/** One ready-made style of `beautify_styles`, with its thumbnail as a data URL. */
export interface StyleThumb {
  name: string;
  settings: Settings;
  thumb: string;
}

/** One built-in wallpaper of `beautify_wallpapers`; `value` goes into `bg_image`. */
export interface WallpaperThumb {
  value: string;
  name: string;
  thumb: string;
}

/** `beautify_presets`: the preset names in order and the active one. */
export interface PresetList {
  names: string[];
  active: string;
}

/** A kind of sensitive data the settings page offers (none on this build). */
export interface SensitiveKind {
  key: string;
  label: string;
}

type Call<Args, Result> = { args: Args; result: Result };

export interface Commands {
  beautify_add_preset: Call<{ name: string; settings: Settings }, null>;
  beautify_auto_colors: Call<NoArgs, Rgb[]>;
  beautify_delete_preset: Call<{ name: string }, null>;
  /** The path of a PNG of the look, kept while look and ink stay the same. */
  beautify_drag_prepare: Call<{ settings: Settings }, string>;
  /** Answers when the drag is over; "unsupported" where the shell cannot drag. */
  beautify_drag_start: Call<NoArgs, null>;
  /** `action`: "copy" or "save". */
  beautify_export: Call<{ settings: Settings; action: string }, null>;
  beautify_load_file: Call<{ path: string }, null>;
  beautify_open: Call<NoArgs, BeautifyOpened>;
  beautify_open_file: Call<{ path: string }, null>;
  beautify_presets: Call<NoArgs, PresetList>;
  beautify_preview: Call<{ settings: Settings; maxSide: number }, PreviewAnswer>;
  beautify_remember: Call<{ settings: Settings }, null>;
  beautify_save_defaults: Call<{ settings: Settings }, null>;
  beautify_set_ink: Call<{ items: InkItem[] }, null>;
  /** No ratio (absent or null) shows the whole shot. */
  beautify_set_ratio: Call<{ ratio?: number | null }, null>;
  beautify_styles: Call<{ settings: Settings; side: number }, StyleThumb[]>;
  /** The preset's style, keeping the watermark of `settings`. */
  beautify_use_preset: Call<{ name: string; settings: Settings }, Settings>;
  beautify_wallpapers: Call<NoArgs, WallpaperThumb[]>;
  finish_onboarding: Call<NoArgs, null>;
  get_config: Call<NoArgs, Config>;
  get_hotkey_errors: Call<NoArgs, HotkeyError[]>;
  get_toolbar_items: Call<NoArgs, ToolbarItem[]>;
  /** Puts the shot's recognised text on the clipboard. */
  history_copy_text: Call<{ path: string }, null>;
  /** `action`: "folder", "delete", "beautify", "pin" or "copy". */
  history_open: Call<{ path: string; action: string }, null>;
  /** The number of shots whose text was stored: that one shot, or every one without text. */
  history_recognize: Call<{ path?: string | null }, number>;
  history_search: Call<{ query: string }, SearchItem[]>;
  /** A PNG data URL. */
  history_thumb: Call<{ path: string; maxSide: number }, string>;
  list_ocr_languages: Call<NoArgs, string[]>;
  list_sensitive_kinds: Call<NoArgs, SensitiveKind[]>;
  open_devtools: Call<NoArgs, null>;
  open_logs: Call<NoArgs, null>;
  open_screen_recording_settings: Call<NoArgs, null>;
  /** The chosen path, or null when the dialog was cancelled. */
  pick_file: Call<{ title: string; filters: FileFilter[] }, string | null>;
  request_screen_recording: Call<NoArgs, boolean>;
  /** The default configuration, now current. */
  reset_config: Call<NoArgs, Config>;
  restart_after_permission: Call<NoArgs, null>;
  screen_recording_status: Call<NoArgs, boolean>;
  /** The shortcuts that could not be registered. */
  set_config: Call<{ cfg: Config }, HotkeyError[]>;
}

export type CommandName = keyof Commands;
export type ArgsOf<K extends CommandName> = Commands[K]['args'];
export type ResultOf<K extends CommandName> = Commands[K]['result'];

/** True when A and B are the same type, optional keys and all. */
export type Same<A, B> = (<T>() => T extends A ? 1 : 2) extends <T>() => T extends B ? 1 : 2 ? true : false;

/** The commands a map and a table of arguments disagree about: missing on one side, or with other arguments. */
export type Disagreements<Map, Args> = {
  [K in keyof Map | keyof Args]: K extends keyof Map & keyof Args
    ? Map[K] extends { args: infer A }
      ? Same<A, Args[K]> extends true
        ? never
        : K
      : K
    : K;
}[keyof Map | keyof Args];

/** Compiles only for `never`; the error names what is there instead. */
export type NoneOf<T extends never> = T;

/** The build stops here, naming the commands, when this map and the core disagree. */
export type CommandsAgreeWithTheCore = NoneOf<Disagreements<Commands, CommandArgs>>;
