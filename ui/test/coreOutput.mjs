// What the core's table programs print, for the checks that compare the page's lists with them
// (bridge.check.mjs and its parts).
import { execFileSync } from 'node:child_process';

// Prints why the check failed and ends the run with 1.
export function fail(message) {
  console.log(message);
  process.exit(1);
}

// The JSON `binary` prints; a program that does not run, or prints no JSON, fails `check`.
export function printedJson(check, binary, what) {
  let printed;
  try {
    printed = execFileSync(binary, { encoding: 'utf8' });
  } catch (error) {
    return fail(`${check}: could not run ${binary}: ${error.message}`);
  }
  try {
    return JSON.parse(printed);
  } catch (error) {
    return fail(`${check}: ${binary} printed no ${what}: ${error.message}`);
  }
}
