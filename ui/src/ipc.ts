// The page reaches the back end only through this module: the desktop window's in-process
// bridge when the page runs inside it, HTTP and Server-Sent Events everywhere else.
import type { CommandArgs, CommandName, CommandReply, EventName, EventPayload } from './api'
import { connectWindowRelay, createBridgeTransport, inDesktopWindow, type WindowHost } from './bridge'

export interface IpcEvent<T> {
  payload: T
}
export type Unlisten = () => void
export type EventHandler<E extends EventName> = (event: IpcEvent<EventPayload<E>>) => void

// The arguments may be left out exactly when the command requires none.
export type ArgsParam<K extends CommandName> = {} extends CommandArgs<K>
  ? [args?: CommandArgs<K>]
  : [args: CommandArgs<K>]

// What every transport promises the page:
// - invoke resolves with the command's reply and rejects with a string only: the command's
//   own error text, which the page shows unchanged, or the text of a failed exchange.
// - Events arrive in the order the back end sent them, each at most once, to every handler of
//   the name in the order the handlers subscribed; unlisten removes just its own handler.
// - An event sent while the stream is down is lost, never replayed (the server also drops a
//   stream that falls 10,000 events behind). The transport reconnects by itself and then calls
//   every onReconnect handler, so the page can re-read what the lost events would have told it.
export interface Transport {
  invoke<K extends CommandName>(name: K, args: CommandArgs<K>): Promise<CommandReply<K>>
  listen<E extends EventName>(name: E, handler: EventHandler<E>): Promise<Unlisten>
  onReconnect(handler: () => void): Unlisten
}

type AnyHandler = (event: IpcEvent<unknown>) => void

// Handlers by event name, called in the order they subscribed; each unlisten removes its own.
export class EventHandlers {
  private readonly byName = new Map<string, Set<AnyHandler>>()

  add<E extends EventName>(name: E, handler: EventHandler<E>): Unlisten {
    let set = this.byName.get(name)
    if (!set) this.byName.set(name, (set = new Set()))
    const h = handler as AnyHandler
    set.add(h)
    return () => {
      set.delete(h)
    }
  }

  emit(name: string, payload: unknown): void {
    for (const h of [...(this.byName.get(name) ?? [])]) h({ payload })
  }

  // The names that have at least one handler, sorted.
  names(): string[] {
    return [...this.byName].filter(([, set]) => set.size > 0).map(([name]) => name).sort()
  }

  count(name: string): number {
    return this.byName.get(name)?.size ?? 0
  }
}

// Replies carry the error text as a JSON string; anything else is shown raw.
export function errorText(status: number, body: string): string {
  try {
    const parsed: unknown = JSON.parse(body)
    if (typeof parsed === 'string') return parsed
  } catch {
    // not JSON: fall through to the raw body
  }
  return body || `HTTP ${status}`
}

type SourceFactory = (url: string) => EventSource

// EventSource.CLOSED, spelled out so tests need no EventSource of their own.
const SOURCE_CLOSED = 2
// How long to wait before opening a stream anew that the browser gave up on.
const REOPEN_DELAY_MS = 3000

// One shared event stream; each event name is subscribed once on it and fanned out to its
// handlers, so a page opens a single connection however many views listen. The browser
// retries a dropped stream by itself; a stream it gave up on is opened anew here.
export function createHttpTransport(
  fetchFn: typeof fetch = (...a) => fetch(...a),
  makeSource: SourceFactory = (url) => new EventSource(url),
  reopenDelayMs = REOPEN_DELAY_MS,
): Transport {
  let source: EventSource | null = null
  let reopening = false
  // Set once the stream failed: the next opening is a reconnection, events may be lost.
  let lost = false
  const handlers = new Map<string, Set<AnyHandler>>()
  const reconnectHandlers = new Set<() => void>()

  function forward(target: EventSource, name: string) {
    const set = handlers.get(name)!
    target.addEventListener(name, (ev) => {
      let payload: unknown = null
      try {
        payload = JSON.parse((ev as MessageEvent<string>).data)
      } catch {
        return
      }
      for (const h of [...set]) h({ payload })
    })
  }

  function open(): EventSource {
    const opened = makeSource('/ipc/events')
    for (const name of handlers.keys()) forward(opened, name)
    opened.addEventListener('open', () => {
      if (!lost) return
      lost = false
      for (const h of [...reconnectHandlers]) h()
    })
    opened.addEventListener('error', () => {
      lost = true
      if (opened.readyState !== SOURCE_CLOSED || reopening) return
      source = null
      reopening = true
      setTimeout(() => {
        reopening = false
        source ??= open()
      }, reopenDelayMs)
    })
    return opened
  }

  return {
    async invoke<K extends CommandName>(name: K, args: CommandArgs<K>): Promise<CommandReply<K>> {
      let body: string
      let status: number
      try {
        const res = await fetchFn(`/ipc/invoke/${encodeURIComponent(name)}`, {
          method: 'POST',
          credentials: 'same-origin',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify(args),
        })
        status = res.status
        body = await res.text()
      } catch (e) {
        throw String(e)
      }
      if (status !== 200) throw errorText(status, body)
      try {
        return (body ? JSON.parse(body) : null) as CommandReply<K>
      } catch (e) {
        throw String(e)
      }
    },
    async listen<E extends EventName>(name: E, handler: EventHandler<E>): Promise<Unlisten> {
      let set = handlers.get(name)
      if (!set) {
        set = new Set()
        handlers.set(name, set)
        if (source) forward(source, name)
        else if (!reopening) source = open()
      }
      const h = handler as AnyHandler
      set.add(h)
      return () => {
        set.delete(h)
      }
    },
    onReconnect(handler: () => void): Unlisten {
      reconnectHandlers.add(handler)
      return () => {
        reconnectHandlers.delete(handler)
      }
    },
  }
}

let transport: Transport | null = null

export function setTransport(t: Transport): void {
  transport = t
}

// Chosen once, at the first call: the page never moves between hosts.
export function defaultTransport(host: WindowHost = globalThis as never): Transport {
  return inDesktopWindow(host) ? createBridgeTransport((receiver) => connectWindowRelay(host, receiver)) : createHttpTransport()
}

function current(): Transport {
  transport ??= defaultTransport()
  return transport
}

export function invoke<K extends CommandName>(name: K, ...args: ArgsParam<K>): Promise<CommandReply<K>> {
  return current().invoke(name, (args[0] ?? {}) as CommandArgs<K>)
}

export function listen<E extends EventName>(name: E, handler: EventHandler<E>): Promise<Unlisten> {
  return current().listen(name, handler)
}

export function onReconnect(handler: () => void): Unlisten {
  return current().onReconnect(handler)
}
