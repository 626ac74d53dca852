// The proportional set size (PSS, from /proc/PID/smaps_rollup) of the program and of WebKit's
// processes below it, for the memory benchmarks.
import { readFile, readlink } from 'node:fs/promises';
import path from 'node:path';

import { processIds, processStatus } from '../harness.mjs';

// Every process below `root`, with the name of what it runs.
async function descendants(root) {
  const parents = new Map();
  for (const pid of await processIds()) {
    const status = await processStatus(pid);
    if (status) parents.set(pid, status.parent);
  }
  const below = [];
  const walk = (pid) => {
    for (const [child, parent] of parents) {
      if (parent === pid) {
        below.push(child);
        walk(child);
      }
    }
  };
  walk(root);
  return below;
}

// Its PSS, and what it alone maps (private clean and dirty pages): the one that other programs
// sharing its libraries do not move.
async function memoryKiB(pid) {
  const rollup = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)[1]);
  return { pss: field('Pss'), own: field('Private_Clean') + field('Private_Dirty') };
}

// PSS in MiB of the program itself and of WebKit's web and network processes below it (a
// sandbox's helper processes count with the process they start); `own` the same of private pages.
export async function measure(app) {
  const core = await app.pid();
  const figures = { core: await memoryKiB(core), web: [], network: [] };
  for (const pid of await descendants(core)) {
    try {
      const exe = path.basename(await readlink(`/proc/${pid}/exe`));
      const kind = /WebProcess/.test(exe) ? 'web' : /NetworkProcess/.test(exe) ? 'network' : null;
      if (kind) figures[kind].push(await memoryKiB(pid));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  const mib = (kib) => kib / 1024;
  const of = (key) => {
    const sum = (list) => list.reduce((total, entry) => total + entry[key], 0);
    const core = figures.core[key];
    const web = sum(figures.web);
    const network = sum(figures.network);
    return {
      core: mib(core),
      web: mib(web),
      network: mib(network),
      total: mib(core + web + network),
    };
  };
  return { ...of('pss'), own: of('own') };
}

// The private pages of a measure, as `line` prints it.
export const ownLine = (label, m) => line(label, m.own);

export const line = (label, m) =>
  `${label.padEnd(44)} total ${m.total.toFixed(0).padStart(4)} MiB ` +
  `(core ${m.core.toFixed(0)}, web ${m.web.toFixed(0)}, network ${m.network.toFixed(0)})`;
