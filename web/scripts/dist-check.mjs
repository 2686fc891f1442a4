// Builds the application into a temporary directory and compares it, file by file and byte
// for byte, with the committed dist/; the build must be reproducible.
//   node scripts/dist-check.mjs
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'

const web = fileURLToPath(new URL('..', import.meta.url))
const committed = join(web, 'dist')
const fresh = mkdtempSync(join(tmpdir(), 'vantrel-dist-'))

function files(root) {
  const out = []
  const walk = (dir) => {
    for (const name of readdirSync(dir).sort()) {
      const path = join(dir, name)
      if (statSync(path).isDirectory()) walk(path)
      else out.push(relative(root, path))
    }
  }
  walk(root)
  return out
}

try {
  execFileSync(join(web, 'node_modules/.bin/vite'), ['build', '--outDir', fresh, '--emptyOutDir', '--logLevel', 'warn'], {
    cwd: web,
    stdio: 'inherit',
  })
  const want = files(fresh)
  const have = files(committed)
  const problems = []
  for (const f of want) {
    if (!have.includes(f)) problems.push(`missing from web/dist: ${f}`)
    else if (!readFileSync(join(fresh, f)).equals(readFileSync(join(committed, f)))) problems.push(`differs: ${f}`)
  }
  for (const f of have) if (!want.includes(f)) problems.push(`not produced by the build: ${f}`)
  if (problems.length > 0) {
    console.error(problems.join('\n'))
    console.error('web/dist is not what `npm run build` in web/ produces; rebuild and commit it')
    process.exit(1)
  }
  console.log(`web/dist matches a fresh build (${want.length} files)`)
} finally {
  rmSync(fresh, { recursive: true, force: true })
}
