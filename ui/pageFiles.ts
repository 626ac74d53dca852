// The page is index.html, its style sheet and a bounded, named set of scripts. The build fails on
// a chunk of any other name, and lists every file it made in dist/page-files.txt: the core's build
// checks the folder against that list (cmake/check_page_dist.cmake) and embeds exactly the files
// it names, whose hashes alone the page's policy admits.
import type { Plugin } from 'vite';

// The main script, the update dialog's two chunks, and the views that write mail.
export const pageScripts = ['index', 'updater', 'app', 'composers'];
export const pageFilesList = 'page-files.txt';

export function pageFiles(): Plugin {
  return {
    name: 'tallowmere-page-files',
    apply: 'build',
    enforce: 'post',
    generateBundle(_options, bundle) {
      const names = Object.values(bundle).flatMap((file) =>
        file.type === 'chunk' ? [file.name] : [],
      );
      const unnamed = names.filter((name) => !pageScripts.includes(name));
      if (unnamed.length > 0 || new Set(names).size !== names.length)
        this.error(
          `The page's scripts must be one each of ${pageScripts.join(', ')}; ` +
            `the build made ${names.join(', ')}`,
        );
      const files = Object.keys(bundle).sort();
      this.emitFile({ type: 'asset', fileName: pageFilesList, source: files.join('\n') + '\n' });
    },
  };
}
