// The desktop window's in-process bridge. The window keeps its message handler in a script world
// of its own, which only the window's relay enters, and the relay only on this page at
// tallowmere://app/. So the page asks its own window for a channel: it posts CONNECT, and the
// relay answers CHANNEL with one end of a MessageChannel. Each command goes through it as one JSON
// text with an id of its own; the window answers {reply: [id, ok, value]}, which settles that id's
// promise, and sends {event: [name, payload]} for each event. Nothing travels over a network.
import type { CommandArgs, CommandName, CommandReply, EventName } from './api'
import { EventHandlers, type EventHandler, type Transport, type Unlisten } from './ipc'

// The page's own scheme inside the window (location.protocol).
export const PAGE_PROTOCOL = 'tallowmere:'
// The handshake's texts, as the window's relay (src/app/desktop/gtk/bridge.cpp) knows them.
export const CONNECT = 'tallowmere:connect'
export const CHANNEL = 'tallowmere:channel'

// Where the page's commands go.
export interface BridgePort {
  postMessage(message: string): void
}

// What the window's answers are handed to.
export interface Receiver {
  reply(id: number, ok: boolean, value: unknown): void
  event(name: string, payload: unknown): void
}

// `connect` is given the transport's receiver and returns where commands go.
export function createBridgeTransport(connect: (receiver: Receiver) => BridgePort): Transport {
  let nextId = 1
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: string) => void }>()
  const handlers = new EventHandlers()

  const port = connect({
    reply(id, ok, value) {
      const waiting = pending.get(id)
      if (!waiting) return
      pending.delete(id)
      if (ok) waiting.resolve(value)
      else waiting.reject(typeof value === 'string' ? value : JSON.stringify(value))
    },
    event(name, payload) {
      handlers.emit(name, payload)
    },
  })

  return {
    invoke<K extends CommandName>(name: K, args: CommandArgs<K>): Promise<CommandReply<K>> {
      const id = nextId++
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve: resolve as (v: unknown) => void, reject })
        try {
          port.postMessage(JSON.stringify({ id, cmd: name, args }))
        } catch (e) {
          pending.delete(id)
          reject(String(e))
        }
      })
    },
    async listen<E extends EventName>(name: E, handler: EventHandler<E>): Promise<Unlisten> {
      return handlers.add(name, handler)
    },
    // The bridge lives as long as the page: it never drops events and never reconnects.
    onReconnect(): Unlisten {
      return () => {}
    },
  }
}

// One message of the window on the channel, handed to the receiver; anything else is dropped.
export function deliver(receiver: Receiver, data: unknown): void {
  if (typeof data !== 'object' || data === null) return
  const { reply, event } = data as { reply?: unknown; event?: unknown }
  if (Array.isArray(reply) && reply.length === 3 && typeof reply[0] === 'number' && typeof reply[1] === 'boolean')
    receiver.reply(reply[0], reply[1], reply[2])
  else if (Array.isArray(event) && event.length === 2 && typeof event[0] === 'string') receiver.event(event[0], event[1])
}

// The page's own window, as far as the handshake needs it.
export interface WindowHost {
  location?: { protocol?: string }
  postMessage(message: unknown, targetOrigin: string): void
  addEventListener(type: 'message', listener: (e: MessageEvent) => void): void
  removeEventListener(type: 'message', listener: (e: MessageEvent) => void): void
}

// Asks the relay for the channel. Commands sent before it answers wait, in order; only an answer
// from this same window counts, and only the first.
export function connectWindowRelay(host: WindowHost, receiver: Receiver): BridgePort {
  let channel: MessagePort | null = null
  const waiting: string[] = []
  const onMessage = (e: MessageEvent) => {
    if (e.source !== (host as unknown) || e.data !== CHANNEL || e.ports?.length !== 1) return
    host.removeEventListener('message', onMessage)
    const opened = e.ports[0]!
    opened.onmessage = (m: MessageEvent) => deliver(receiver, m.data)
    for (const text of waiting.splice(0)) opened.postMessage(text)
    channel = opened
  }
  host.addEventListener('message', onMessage)
  host.postMessage(CONNECT, '*')
  return {
    postMessage(message) {
      if (channel) channel.postMessage(message)
      else waiting.push(message)
    },
  }
}

// Inside the desktop window the page is at its own scheme; everywhere else it is served over HTTP.
export function inDesktopWindow(host: Partial<WindowHost>): boolean {
  return host.location?.protocol === PAGE_PROTOCOL
}
