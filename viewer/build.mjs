// Bundles the page into one self-contained HTML template: the script and style inline, and one
// place (RUN_DATA) where the simulator puts the run's data.
import { build } from 'esbuild';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = process.argv[2] ?? join(here, 'dist', 'viewer.html');

const bundle = await build({
  entryPoints: [join(here, 'src', 'main.js')],
  bundle: true,
  format: 'esm',
  minify: true,
  legalComments: 'none',
  target: 'es2020',
  write: false,
});
// An inline script ends at the first "</script", so the bundle must not hold one.
const script = bundle.outputFiles[0].text.replaceAll('</script', '<\\/script');
const style = readFileSync(join(here, 'src', 'style.css'), 'utf8');
const page = readFileSync(join(here, 'src', 'index.html'), 'utf8');

function fill(text, marker, value) {
  const parts = text.split(marker);
  if (parts.length !== 2) {
    throw new Error(`the page must hold ${marker} exactly once`);
  }
  return parts[0] + value + parts[1];
}

let html = fill(page, '/*STYLE*/', style);
html = fill(html, '/*SCRIPT*/', script);
if (html.split('/*RUN_DATA*/').length !== 2) {
  throw new Error('the page must hold /*RUN_DATA*/ exactly once');
}
mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, html);
console.log(`${out}: ${html.length} bytes`);
