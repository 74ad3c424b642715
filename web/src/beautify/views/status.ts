// The status line at the foot of the panel: one text, hidden while empty.

export interface StatusLine {
  set(text: string): void;
  /** How many texts the line was told so far. */
  readonly stamp: number;
}

export function statusLine(line: HTMLElement): StatusLine {
  // Counted so that a preview clears only what was there before it was
  // asked for: a failure that arrives while a preview is on its way stays
  // readable.
  let stamp = 0;
  return {
    set(text) {
      stamp += 1;
      line.textContent = text;
      line.hidden = text === '';
    },
    get stamp() {
      return stamp;
    },
  };
}
