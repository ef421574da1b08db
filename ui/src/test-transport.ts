// Test helper: stands in for the back end behind the same contract as the real transport
// (ipc.ts). Each command answers from `replies` (a value, a function of the arguments, or an
// Error to fail with its message); calls are recorded. Events reach every handler of their
// name through a JSON round trip, as they would over the wire; `disconnect` loses every event
// until `reconnect`, which then runs the reconnect handlers as the real transport does.
import type { CommandArgs, CommandName, CommandReply, EventName, EventPayload } from './api'
import { EventHandlers, setTransport, type EventHandler } from './ipc'

export type Reply<K extends CommandName> = CommandReply<K> | Error | ((args: CommandArgs<K>) => CommandReply<K>)
export type Replies = { [K in CommandName]?: Reply<K> }

export interface FakeBackEnd {
  calls: [CommandName, Record<string, unknown>][]
  emit<E extends EventName>(name: E, payload: EventPayload<E>): void
  // The event names that have at least one handler, sorted.
  subscribed(): EventName[]
  listeners(name: EventName): number
  disconnect(): void
  reconnect(): void
}

export function installFakeBackEnd(replies: () => Replies): FakeBackEnd {
  const calls: FakeBackEnd['calls'] = []
  const handlers = new EventHandlers()
  const reconnectHandlers = new Set<() => void>()
  let connected = true

  setTransport({
    async invoke<K extends CommandName>(name: K, args: CommandArgs<K>): Promise<CommandReply<K>> {
      calls.push([name, args as Record<string, unknown>])
      const table = replies()
      if (!(name in table)) throw `unknown command: ${name}`
      const r = (table as Record<string, unknown>)[name] as Reply<K>
      if (r instanceof Error) throw r.message
      if (typeof r === 'function') return (r as (a: CommandArgs<K>) => CommandReply<K>)(args)
      return r as CommandReply<K>
    },
    async listen<E extends EventName>(name: E, handler: EventHandler<E>) {
      return handlers.add(name, handler)
    },
    onReconnect(handler: () => void) {
      reconnectHandlers.add(handler)
      return () => {
        reconnectHandlers.delete(handler)
      }
    },
  })

  return {
    calls,
    emit(name, payload) {
      if (!connected) return
      handlers.emit(name, JSON.parse(JSON.stringify(payload)))
    },
    subscribed: () => handlers.names() as EventName[],
    listeners: (name) => handlers.count(name),
    disconnect() {
      connected = false
    },
    reconnect() {
      connected = true
      for (const h of [...reconnectHandlers]) h()
    },
  }
}
