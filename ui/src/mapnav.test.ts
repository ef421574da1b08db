import { describe, expect, it } from 'vitest'
import { createMapNavigator } from './mapnav'
import type { ScanChild } from './api'

const dir = (id: number, parent: number, name: string, size: number): ScanChild => ({ id, parent, name, path: `/d/${name}`, size, apparentSize: size, isDir: true })
const file = (id: number, parent: number, name: string, size: number): ScanChild => ({ id, parent, name, path: `/d/${name}`, size, apparentSize: size, isDir: false })

// A scan: folder 0 holds a (1) and an empty folder; a holds b (2) and a file.
function backEnd(tree: Record<number, ScanChild[]>) {
  const asked: number[] = []
  let gate: Promise<void> | null = null
  return {
    asked,
    hold() {
      let open!: () => void
      gate = new Promise((r) => (open = r))
      return () => {
        gate = null
        open()
      }
    },
    async fetch(id: number) {
      asked.push(id)
      const answer = tree[id]
      if (gate) await gate
      if (!answer) throw 'no such folder'
      return answer
    },
  }
}

const scanOne = { 0: [dir(1, 0, 'a', 30), dir(3, 0, 'empty', 0)], 1: [dir(2, 1, 'b', 20), file(-9, 1, 'x.bin', 10)], 2: [] }

describe('map navigation', () => {
  it('drills down and back up, fetching each folder once per scan', async () => {
    const back = backEnd(scanOne)
    let shows = 0
    const nav = createMapNavigator(back.fetch, () => shows++)
    await nav.reset()
    expect(nav.visible.value.items.map((c) => c.name)).toEqual(['a'])
    await nav.descend(nav.visible.value.items[0])
    expect(nav.crumbs.value).toEqual([{ parentId: 0, name: 'a', path: '/d/a' }])
    expect(nav.visible.value.items.map((c) => c.name)).toEqual(['b', 'x.bin'])
    await nav.descend(dir(2, 1, 'b', 20))
    await nav.up()
    await nav.up()
    expect([nav.currentId.value, nav.crumbs.value]).toEqual([0, []])
    await nav.descend(dir(1, 0, 'a', 30))
    await nav.root()
    expect(back.asked).toEqual([0, 1, 2])
    expect(shows).toBe(7)
    // Nothing to go up to; files are not descended into.
    expect(nav.up()).toBeNull()
    expect(nav.descend(file(-9, 1, 'x.bin', 10))).toBeNull()
  })

  it('the other measure redraws the folder shown from the cache, ranked and sized anew', async () => {
    const sized = (id: number, name: string, size: number, apparentSize: number): ScanChild => ({
      ...file(id, 0, name, size),
      apparentSize,
    })
    // A sparse file: long, nothing on the disk, so not on the disk's map at all.
    const back = backEnd({ 0: [sized(-1, 'blocks', 8192, 10), sized(-2, 'sparse', 0, 1 << 30)] })
    let measure: 'disk' | 'apparent' = 'disk'
    const nav = createMapNavigator(back.fetch, () => {}, () => measure)
    await nav.reset()
    expect(nav.visible.value.items.map((c) => [c.name, c.size])).toEqual([['blocks', 8192]])
    measure = 'apparent'
    await nav.remeasure()
    expect(nav.visible.value.items.map((c) => [c.name, c.size])).toEqual([
      ['sparse', 1 << 30],
      ['blocks', 10],
    ])
    expect(back.asked).toEqual([0])
  })

  it('a new scan starts at its root with nothing cached', async () => {
    const back = backEnd(scanOne)
    const nav = createMapNavigator(back.fetch, () => {})
    await nav.reset()
    await nav.descend(dir(1, 0, 'a', 30))
    await nav.reset()
    expect([nav.currentId.value, nav.crumbs.value]).toEqual([0, []])
    expect(back.asked).toEqual([0, 1, 0])
  })

  it('drops an answer about the scan before a reset, even when it comes last', async () => {
    const answers: ((children: ScanChild[]) => void)[] = []
    const nav = createMapNavigator(() => new Promise((resolve) => answers.push(resolve)), () => {})
    const stale = nav.reset()
    const fresh = nav.reset()
    answers[1]([dir(1, 0, 'new', 5)])
    await fresh
    answers[0]([dir(1, 0, 'old', 5)])
    await stale
    expect(nav.visible.value.items.map((c) => c.name)).toEqual(['new'])
    // Nor cached for the new scan: showing the root again takes the new answer from the cache.
    await nav.root()
    expect(nav.visible.value.items.map((c) => c.name)).toEqual(['new'])
    expect(answers).toHaveLength(2)
  })

  it('a folder that cannot be fetched shows empty', async () => {
    const back = backEnd({})
    const nav = createMapNavigator(back.fetch, () => {})
    await nav.reset()
    expect(nav.visible.value.items).toEqual([])
  })

  it('an answer for a folder left meanwhile is kept but not shown', async () => {
    const back = backEnd(scanOne)
    const nav = createMapNavigator(back.fetch, () => {})
    await nav.reset()
    const release = back.hold()
    const going = nav.descend(dir(1, 0, 'a', 30))
    const back0 = nav.root()
    release()
    await Promise.all([going, back0])
    expect(nav.visible.value.items.map((c) => c.name)).toEqual(['a'])
    await nav.descend(dir(1, 0, 'a', 30))
    expect(back.asked).toEqual([0, 1])
  })
})
