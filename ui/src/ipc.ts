// The page reaches the back end only through this module, so a native window
// bridge can replace the HTTP transport without any view changing.

export interface IpcEvent<T = unknown> {
  payload: T
}
export type Unlisten = () => void
export type EventHandler<T = unknown> = (event: IpcEvent<T>) => void

export interface Transport {
  invoke<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>
  listen<T = unknown>(name: string, handler: EventHandler<T>): Promise<Unlisten>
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

// One shared event stream; each event name is subscribed once on it and fanned
// out to its listeners, so a page opens a single connection however many views listen.
export function createHttpTransport(
  fetchFn: typeof fetch = (...a) => fetch(...a),
  makeSource: SourceFactory = (url) => new EventSource(url),
): Transport {
  let source: EventSource | null = null
  const handlers = new Map<string, Set<EventHandler>>()

  function sourceFor(name: string): Set<EventHandler> {
    let set = handlers.get(name)
    if (set) return set
    set = new Set()
    handlers.set(name, set)
    source ??= makeSource('/ipc/events')
    const target = set
    source.addEventListener(name, (ev) => {
      let payload: unknown = null
      try {
        payload = JSON.parse((ev as MessageEvent<string>).data)
      } catch {
        return
      }
      for (const h of [...target]) h({ payload })
    })
    return set
  }

  return {
    async invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
      const res = await fetchFn(`/ipc/invoke/${encodeURIComponent(name)}`, {
        method: 'POST',
        credentials: 'same-origin',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      })
      const body = await res.text()
      if (res.status !== 200) throw errorText(res.status, body)
      return (body ? JSON.parse(body) : null) as T
    },
    async listen<T>(name: string, handler: EventHandler<T>): Promise<Unlisten> {
      const set = sourceFor(name)
      const h = handler as EventHandler
      set.add(h)
      return () => {
        set.delete(h)
      }
    },
  }
}

let transport: Transport | null = null

export function setTransport(t: Transport): void {
  transport = t
}

function current(): Transport {
  transport ??= createHttpTransport()
  return transport
}

export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return current().invoke<T>(name, args)
}

export function listen<T = unknown>(name: string, handler: EventHandler<T>): Promise<Unlisten> {
  return current().listen<T>(name, handler)
}
