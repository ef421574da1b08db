import { onBeforeUnmount, onMounted } from 'vue'
import type { Unlisten } from './ipc'

// Subscribes when the component mounts and releases everything when it goes, also when it
// goes before the subscriptions are in place.
export function useSubscriptions(subscribe: () => Promise<Unlisten[]>): void {
  let unlisten: Unlisten[] = []
  let unmounted = false
  onMounted(async () => {
    const subscriptions = await subscribe()
    if (unmounted) subscriptions.forEach((u) => u())
    else unlisten = subscriptions
  })
  onBeforeUnmount(() => {
    unmounted = true
    unlisten.forEach((u) => u())
  })
}
