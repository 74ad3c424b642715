// The pages' content policy from its one copy, web/csp.txt (one directive a
// line), joined the way the build joins it for the desktop shell.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

export const CSP_FILE = resolve(import.meta.dirname, '../../csp.txt');

export function contentSecurityPolicy(file = CSP_FILE): string {
  return readFileSync(file, 'utf8')
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '')
    .join('; ');
}
