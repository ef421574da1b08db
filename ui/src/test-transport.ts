// Test helper: stands in for the back end. Each command answers from `replies` (a value,
// a function of the arguments, or an Error to fail with its message); calls and the
// latest handler of each event are recorded for the test to inspect and fire.
import { setTransport, type EventHandler } from './ipc'

export type Reply = unknown | ((args: Record<string, unknown>) => unknown)

export interface FakeBackEnd {
  calls: [string, Record<string, unknown>][]
  handlers: Record<string, EventHandler>
}

export function installFakeBackEnd(replies: () => Record<string, Reply>): FakeBackEnd {
  const fake: FakeBackEnd = { calls: [], handlers: {} }
  setTransport({
    async invoke<T>(name: string, args: Record<string, unknown> = {}) {
      fake.calls.push([name, args])
      const table = replies()
      if (!(name in table)) throw `unknown command: ${name}`
      const r = table[name]
      if (r instanceof Error) throw r.message
      return (typeof r === 'function' ? r(args) : r) as T
    },
    async listen(name: string, handler: EventHandler<any>) {
      fake.handlers[name] = handler as EventHandler
      return () => delete fake.handlers[name]
    },
  })
  return fake
}
