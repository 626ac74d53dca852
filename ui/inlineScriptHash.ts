// `import hash from './x.js?csp-hash'` gives the policy source ('sha256-…') of the file's text as
// written, the text a `?raw` import of it puts inside a script element: a policy that pins the
// script by its hash then follows every edit of the script.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import type { Plugin } from 'vite';

const suffix = '?csp-hash';

export function inlineScriptHash(): Plugin {
  return {
    name: 'tallowmere-inline-script-hash',
    enforce: 'pre',
    load(id) {
      if (!id.endsWith(suffix)) return null;
      const file = id.slice(0, -suffix.length);
      this.addWatchFile(file);
      const digest = createHash('sha256').update(readFileSync(file)).digest('base64');
      return `export default ${JSON.stringify(`'sha256-${digest}'`)};`;
    },
  };
}
