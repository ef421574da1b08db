// Runs the browser suite; kept apart so `make test` and `npm run e2e` start it the same way.
import { spawnSync } from 'node:child_process'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const here = path.dirname(fileURLToPath(import.meta.url))
const r = spawnSync(process.execPath, ['--test', path.join(here, 'app.test.mjs')], { stdio: 'inherit' })
process.exit(r.status ?? 1)
