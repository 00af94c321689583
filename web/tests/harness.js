// A few checks in a row, each told as it ends, and the closing count line.
'use strict';

const results = { passed: 0, failed: 0 };

async function check(name, body) {
  try {
    await body();
    results.passed += 1;
    console.log(`ok   ${name}`);
  } catch (e) {
    results.failed += 1;
    console.log(`FAIL ${name}\n     ${String(e && e.stack ? e.stack : e).split('\n').join('\n     ')}`);
  }
}

function finish() {
  console.log(`${results.passed} passed, ${results.failed} failed`);
  process.exitCode = results.failed === 0 && results.passed > 0 ? 0 : 1;
}

function equalBytes(a, b, what) {
  if (!Buffer.from(a).equals(Buffer.from(b))) {
    throw new Error(`${what}: ${a.length} bytes differ from the expected ${b.length}`);
  }
}

function equal(a, b, what) {
  const sa = JSON.stringify(a);
  const sb = JSON.stringify(b);
  if (sa !== sb) throw new Error(`${what}:\n got      ${sa}\n expected ${sb}`);
}

module.exports = { check, finish, equalBytes, equal };
