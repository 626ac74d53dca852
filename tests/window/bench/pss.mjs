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

// A reader of the fields of /proc/PID/smaps_rollup, in KiB.
async function rollupKiB(pid) {
  const rollup = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8');
  return (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)[1]);
}

// The anonymous memory of one process, in KiB.
export async function anonymousKiB(pid) {
  return (await rollupKiB(pid))('Anonymous');
}

// Its PSS, what it alone maps (private clean and dirty pages), its anonymous memory (heaps,
// JavaScript, painted tiles) and its PSS by kind of mapping. A library's pages count as private
// only while no other program maps them, so its private figure moves when other WebKit programs
// start or end on the machine; the anonymous one is the process's own.
async function memoryKiB(pid) {
  const field = await rollupKiB(pid);
  return {
    pss: field('Pss'),
    own: field('Private_Clean') + field('Private_Dirty'),
    anon: field('Anonymous'),
    ...(await pssByKindKiB(pid)),
  };
}

// What a mapping of /proc/PID/smaps holds, by its name: anonymous memory (heaps, stacks, nameless
// and anon_inode mappings), shared memory (memfd, /dev/shm, SysV, shared anonymous pages: the
// painted tiles and buffers WebKit hands between its processes), files (libraries, fonts, caches),
// or other (the GPU's DRM and DMA-buf mappings, the kernel's vdso and vvar).
function kindOf(name) {
  if (/dmabuf|^\/dev\/dri\//.test(name)) return 'otherPss';
  if (/^\/memfd:|^\/dev\/shm\/|^\/SYSV|^\/dev\/zero/.test(name)) return 'shmPss';
  if (name === '' || name === '[heap]' || /^\[stack|^\[anon:|^anon_inode:/.test(name)) {
    return 'anonPss';
  }
  if (name.startsWith('/')) return 'filesPss';
  return 'otherPss';
}

// Its PSS by kind of mapping (see kindOf), how many shared-memory mappings it has, and how much of
// its files is resident: unlike their PSS, that does not move with what other programs map.
async function pssByKindKiB(pid) {
  const smaps = await readFile(`/proc/${pid}/smaps`, 'utf8');
  const kinds = { anonPss: 0, shmPss: 0, filesPss: 0, otherPss: 0, shmMaps: 0, filesRss: 0 };
  let kind = 'otherPss';
  for (const row of smaps.split('\n')) {
    const mapping = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+ *(.*)$/.exec(row);
    if (mapping) {
      kind = kindOf(mapping[1].replace(/ \(deleted\)$/, ''));
      if (kind === 'shmPss') kinds.shmMaps += 1;
      continue;
    }
    const pss = /^Pss:\s+(\d+) kB/.exec(row);
    if (pss) kinds[kind] += Number(pss[1]);
    const rss = /^Rss:\s+(\d+) kB/.exec(row);
    if (rss && kind === 'filesPss') kinds.filesRss += Number(rss[1]);
  }
  return kinds;
}

// PSS in MiB of the program itself and of WebKit's web and network processes below it (a
// sandbox's helper processes count with the process they start); `own` the same of private pages,
// `anon` of anonymous memory.
export async function measure(app) {
  const core = await app.pid();
  const sum = (list, key) => list.reduce((total, entry) => total + entry[key], 0);
  const figures = { core: await memoryKiB(core), web: [], network: [] };
  const maps = (list) => sum(list, 'shmMaps');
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
    const core = figures.core[key];
    const web = sum(figures.web, key);
    const network = sum(figures.network, key);
    return {
      core: mib(core),
      web: mib(web),
      network: mib(network),
      total: mib(core + web + network),
    };
  };
  return {
    ...of('pss'),
    own: of('own'),
    anon: of('anon'),
    kinds: {
      anon: of('anonPss'),
      shm: of('shmPss'),
      files: of('filesPss'),
      filesResident: of('filesRss'),
      other: of('otherPss'),
      shmMaps: {
        core: figures.core.shmMaps,
        web: maps(figures.web),
        network: maps(figures.network),
        total: figures.core.shmMaps + maps(figures.web) + maps(figures.network),
      },
    },
  };
}

// The private pages of a measure, as `line` prints it.
export const ownLine = (label, m) => line(label, m.own);

// The anonymous memory of a measure, as `line` prints it.
export const anonLine = (label, m) => line(label, m.anon);

// A measure's PSS by kind of mapping, one line for each process and the total, e.g.
// "  PSS by kind, web      anon 120.0, shm 3.0 (2 maps), files 60.0 (190.0 resident), other 0.0"
// MiB (a total's resident files count a library once for each process that maps it).
export function kindLines(m) {
  const { anon, shm, files, filesResident, other, shmMaps } = m.kinds;
  return ['core', 'web', 'network', 'total'].map((process) => {
    const of = (kind) => kind[process].toFixed(1);
    return (
      `  PSS by kind, ${process.padEnd(8)} anon ${of(anon)}, ` +
      `shm ${of(shm)} (${shmMaps[process]} maps), files ${of(files)} ` +
      `(${of(filesResident)} resident), other ${of(other)} MiB`
    );
  });
}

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
