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

// Its PSS, what it alone maps (private clean and dirty pages), and its anonymous memory (heaps,
// JavaScript, painted tiles). A library's pages count as private only while no other program maps
// them, so its private figure moves when other WebKit programs start or end on the machine; the
// anonymous one is the process's own.
async function memoryKiB(pid) {
  const rollup = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)[1]);
  return {
    pss: field('Pss'),
    own: field('Private_Clean') + field('Private_Dirty'),
    anon: field('Anonymous'),
  };
}

// PSS in MiB of the program itself and of WebKit's web and network processes below it (a
// sandbox's helper processes count with the process they start); `own` the same of private pages,
// `anon` of anonymous memory.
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
  return { ...of('pss'), own: of('own'), anon: of('anon') };
}

// The private pages of a measure, as `line` prints it.
export const ownLine = (label, m) => line(label, m.own);

// The anonymous memory of a measure, as `line` prints it.
export const anonLine = (label, m) => line(label, m.anon);

export const line = (label, m) =>
  `${label.padEnd(44)} total ${m.total.toFixed(0).padStart(4)} MiB ` +
  `(core ${m.core.toFixed(0)}, web ${m.web.toFixed(0)}, network ${m.network.toFixed(0)})`;

// JavaScriptCore's account of the page's heap, through the benchmark's web process extension: its
// size and what its cells hold outside it (MiB), and the live objects of each class.
export async function jsHeap(app) {
  const statistics = JSON.parse(
    await app.execute('return window.__tallowmereTestHeapStatistics();'),
  );
  const mib = (bytes) => bytes / 1024 / 1024;
  return {
    size: mib(statistics.heapSize),
    extra: mib(statistics.extraMemorySize),
    objects: statistics.objectCount,
    classes: statistics.objectTypeCounts ?? {},
  };
}

export const heapLine = (label, heap) =>
  `${label.padEnd(44)} JS heap ${heap.size.toFixed(1)} MiB, ${heap.extra.toFixed(1)} MiB outside ` +
  `it, ${heap.objects} objects`;

// The classes whose live objects grew most from `from` to `to`, as "Class +count".
export function grownClasses(from, to, count = 6) {
  return Object.entries(to.classes)
    .map(([name, live]) => [name, live - (from.classes[name] ?? 0)])
    .filter(([, grown]) => grown > 0)
    .sort((a, b) => b[1] - a[1])
    .slice(0, count)
    .map(([name, grown]) => `${name} +${grown}`)
    .join(', ');
}
