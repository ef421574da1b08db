// Where the space map stands: the folder shown, the breadcrumbs that lead there, and the
// children of every folder fetched so far for the current scan, so going back to a folder (or
// back to the view) fetches nothing again. Each folder's children come with their own names
// and paths, which is all a drill-down needs: the map never downloads the whole folder tree.
import { ref, shallowRef } from 'vue'
import { lastComponent } from './paths'
import { mapFolder, type MapFolder } from './mapdraw'
import type { ScanChild } from './api'
import { inMeasure, type Measure } from './measure'

export interface Crumb {
  // The folder that was current before descending.
  parentId: number
  name: string
  path: string
}

// Items are shown in `measure()`'s size; remeasure() redraws the folder shown from the cache.
export function createMapNavigator(
  fetchChildren: (dirId: number) => Promise<ScanChild[]>,
  shown: () => void,
  measure: () => Measure = () => 'disk',
) {
  const cache = new Map<number, ScanChild[]>()
  const currentId = ref(0)
  const crumbs = ref<Crumb[]>([])
  const visible = shallowRef<MapFolder<ScanChild>>(mapFolder([]))
  // Bumped by every reset, so an answer about the scan before it is dropped.
  let scan = 0

  async function show(id: number) {
    let children = cache.get(id)
    if (!children) {
      const asked = scan
      try {
        children = await fetchChildren(id)
      } catch {
        children = []
      }
      if (asked !== scan) return
      cache.set(id, children)
    }
    if (id !== currentId.value) return
    visible.value = mapFolder(inMeasure(children, measure()).filter((c) => c.size > 0))
    shown()
  }

  function remeasure(): Promise<void> {
    return show(currentId.value)
  }

  // A new scan: start again at its root with nothing cached.
  function reset(): Promise<void> {
    scan++
    cache.clear()
    crumbs.value = []
    currentId.value = 0
    return show(0)
  }

  function go(id: number) {
    currentId.value = id
    return show(id)
  }

  // Folders only; files carry negative ids.
  function descend(item: ScanChild): Promise<void> | null {
    if (!item.isDir || item.id < 0) return null
    crumbs.value = [...crumbs.value, { parentId: currentId.value, name: lastComponent(item.name) || item.name, path: item.path }]
    return go(item.id)
  }

  function up(): Promise<void> | null {
    const last = crumbs.value.at(-1)
    if (!last) return null
    crumbs.value = crumbs.value.slice(0, -1)
    return go(last.parentId)
  }

  function root(): Promise<void> {
    crumbs.value = []
    return go(0)
  }

  return { currentId, crumbs, visible, reset, descend, up, root, remeasure }
}
