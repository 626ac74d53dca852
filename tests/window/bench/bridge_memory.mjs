// The core's memory under bridge traffic: 40,000 invokes of a trivial command (test_echo), one
// after the other in rounds of 4,000, printing the core's anonymous memory after each round and
// after 15 s without a call. Each message the page posts is a value in WebKit's JavaScript context
// of the core's process until that context is collected, so the figure climbs between collections
// and falls at each: a session of steady polls sees the climb, not a leak. The lowest and the
// highest figure after the first round are the saw's floor and top.
import { test } from 'node:test';

import { sleep, startApp } from '../harness.mjs';
import { anonymousKiB } from './pss.mjs';

const rounds = 10;
const perRound = 4_000;
const mib = (kib) => (kib / 1024).toFixed(1);

test(`the core's memory over ${rounds * perRound} bridge calls`, async () => {
  const app = await startApp();
  try {
    const pid = await app.pid();
    const figures = [];
    console.log(`core anonymous memory at the start: ${mib(await anonymousKiB(pid))} MiB`);
    for (let round = 1; round <= rounds; round += 1) {
      const outcome = await app.executeAsync(
        `const [count, done] = arguments;
         const { invoke } = window.__tallowmereTest;
         (async () => {
           for (let i = 0; i < count; i++) await invoke('test_echo', { tag: i });
         })().then(() => done('ok'), (error) => done(String(error)));`,
        [perRound],
      );
      if (outcome !== 'ok') throw new Error(outcome);
      figures.push(await anonymousKiB(pid));
      console.log(`  after ${round * perRound} calls: ${mib(figures.at(-1))} MiB`);
    }
    await sleep(15_000);
    console.log(`  after 15 s without a call: ${mib(await anonymousKiB(pid))} MiB`);
    const later = figures.slice(1);
    console.log(
      `core anonymous memory between collections: ${mib(Math.min(...later))} to ` +
        `${mib(Math.max(...later))} MiB over calls ${2 * perRound} to ${rounds * perRound}`,
    );
  } finally {
    await app.quit();
  }
});
