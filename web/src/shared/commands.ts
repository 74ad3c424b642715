// Every command a page can call, with its arguments and its answer, as the
// core's command table declares them: contract.gen.ts is written from that
// table (tools/page_types.cpp), so a command added, removed or changed in the
// core changes the pages' types with it.

import type { CommandArgs, CommandResults } from './contract.gen';

export type {
  BeautifyOpened,
  PresetList,
  PreviewAnswer,
  SensitiveKind,
  StyleThumb,
  WallpaperThumb,
} from './contract.gen';

export type CommandName = keyof CommandArgs & keyof CommandResults;
export type ArgsOf<K extends CommandName> = CommandArgs[K];
export type ResultOf<K extends CommandName> = CommandResults[K];
