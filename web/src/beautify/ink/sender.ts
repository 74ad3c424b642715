// Ink lists go to the core one after another: each send waits for the one
// before it, so the core always ends with the latest list whatever order its
// workers would finish in. Each send takes its own copy, so later edits of
// the editor's list never change what is on its way.

import type { InkItem } from '../../shared/contract.gen';
import { errorText } from '../../shared/invoke';

export interface InkSender {
  /** Queues the list; settles true once the core has it, false when it refused (after `failed`). */
  send(items: readonly InkItem[]): Promise<boolean>;
  /** Lists sent so far, counted when asked to send. */
  readonly sent: number;
  /** Settles once every list asked for so far has been answered. */
  idle(): Promise<void>;
}

export function inkSender(setInk: (items: InkItem[]) => Promise<unknown>, failed: (text: string) => void): InkSender {
  let chain: Promise<boolean> = Promise.resolve(true);
  let sent = 0;
  return {
    send(items) {
      sent += 1;
      const copy = structuredClone(items) as InkItem[];
      // `chain` never rejects: a failure ends as false below.
      const done = chain
        .then(() => setInk(copy))
        .then(
          () => true,
          (e: unknown) => {
            failed(errorText(e));
            return false;
          },
        );
      chain = done;
      return done;
    },
    get sent() {
      return sent;
    },
    idle: () => chain.then(() => undefined),
  };
}
