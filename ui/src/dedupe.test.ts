import { flushPromises, mount } from '@vue/test-utils'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import { dedupeResult, groupHeading } from './dedupe'
import { fmtBytes } from './format'
import type { ScanSummary } from './api'
import type { Measure } from './measure'
import { samples } from './contract.samples'
import { installFakeBackEnd, type FakeBackEnd, type Replies } from './test-transport'
import DedupeView from './views/DedupeView.vue'

const MB = 1024 * 1024
const group = (hash: string, size: number, ...paths: string[]) => ({
  hash,
  size,
  files: paths.map((path) => ({ path, size, diskSize: size, links: [] as string[] })),
})

describe('group headings', () => {
  it.each([
    [group('a', 10 * MB, '/d/x/movie.mkv', '/d/y/movie.mkv', '/d/z/copy.mkv'), 'movie.mkv', 3, 20 * MB],
    [group('b', 5, 'C:\\Users\\me\\a.iso', 'D:\\a.iso'), 'a.iso', 2, 5],
    [group('c', 7), '', 0, 0],
  ])('%#: name, copies and what keeping one frees', (g, name, count, reclaimable) => {
    expect(groupHeading(g)).toEqual({ name, count, reclaimable })
  })

  // A sparse copy takes less than its length; the kept file's other names free nothing.
  it('counts the files after the first, on the disk or as lengths', () => {
    const g = {
      hash: 'h',
      size: 3 * MB,
      files: [
        { path: '/d/a', size: 3 * MB, diskSize: 3 * MB, links: ['/d/b', '/d/c'] },
        { path: '/d/copy', size: 3 * MB, diskSize: MB, links: [] },
      ],
    }
    expect(groupHeading(g, 'disk')).toEqual({ name: 'a', count: 2, reclaimable: MB })
    expect(groupHeading(g, 'apparent')).toEqual({ name: 'a', count: 2, reclaimable: 3 * MB })
  })

  it('fills in what a payload leaves out', () => {
    expect(
      dedupeResult({ groups: [{ hash: 'h', files: [{ path: '/x', size: 4 } as never] } as never] }),
    ).toEqual({
      groups: [{ hash: 'h', size: 0, files: [{ path: '/x', size: 4, diskSize: 4, links: [] }] }],
      reclaimableBytes: 0,
      reclaimableApparentBytes: 0,
      scannedFiles: 0,
      scannedBytes: 0,
    })
    expect(dedupeResult(null).groups).toEqual([])
  })
})

describe('duplicate view', () => {
  let replies: Replies
  let fake: FakeBackEnd
  const summary = ref<ScanSummary | null>(null)
  const measure = ref<Measure>('disk')
  const opened: string[] = []

  function mountView() {
    return mount(DedupeView, {
      global: {
        provide: {
          appState: { summary, measure, openInExplorer: async (p: string) => void opened.push(p) },
          fmtBytes,
        },
      },
    })
  }

  beforeEach(() => {
    replies = { dedupe_start: null }
    fake = installFakeBackEnd(() => replies)
    summary.value = null
    opened.length = 0
    vi.spyOn(console, 'error').mockImplementation(() => {})
  })

  it('runs a search and shows its groups', async () => {
    const view = mountView()
    await flushPromises()
    expect(view.get('[data-test=dedupe-empty]').text()).toBe('先扫描一个盘，再点击「开始查重」')
    await view.get('[data-test=dedupe-size]').setValue('50')
    await view.get('[data-test=dedupe-start]').trigger('click')
    expect(fake.calls.at(-1)).toEqual(['dedupe_start', { minSizeMb: 50 }])
    expect(view.get('[data-test=dedupe-start]').text()).toBe('查重中…')
    expect(view.get('[data-test=dedupe-start]').attributes('disabled')).toBeDefined()
    expect(view.get('[data-test=dedupe-size]').attributes('disabled')).toBeDefined()

    fake.emit('dedupe:progress', { done: 2, total: 5 })
    await flushPromises()
    expect(view.get('[data-test=dedupe-progress]').text()).toBe('全量哈希进度 2 / 5')

    fake.emit('dedupe:done', {
      groups: [group('h1', 10 * MB, '/d/a/movie.mkv', '/d/b/movie.mkv', '/d/c/movie.mkv')],
      reclaimableBytes: 20 * MB,
      reclaimableApparentBytes: 20 * MB,
      scannedFiles: 12345,
      scannedBytes: 1,
    })
    await flushPromises()
    expect(view.find('[data-test=dedupe-progress]').exists()).toBe(false)
    expect(view.get('[data-test=dedupe-start]').text()).toBe('开始查重（基于最近一次扫描）')
    expect(view.get('[data-test=dedupe-groups]').text()).toBe('1')
    expect(view.get('[data-test=dedupe-reclaimable]').text()).toBe(fmtBytes(20 * MB))
    expect(view.get('[data-test=dedupe-scanned]').text()).toBe('12,345 个文件')
    const head = view.get('[data-test=dedupe-group] .dedupe-group-head')
    expect(head.text()).toContain('▶')
    expect(head.text()).toContain('movie.mkv× 3 份')
    expect(view.get('[data-test=dedupe-group-reclaim]').text()).toBe(`可释放 ${fmtBytes(20 * MB)}`)

    await head.trigger('click')
    expect(head.text()).toContain('▼')
    const files = view.findAll('[data-test=dedupe-file]')
    expect(files.map((f) => f.get('.dedupe-file-path').text())).toEqual(['/d/a/movie.mkv', '/d/b/movie.mkv', '/d/c/movie.mkv'])
    await files[1].get('[data-test=dedupe-locate]').trigger('click')
    await files[2].trigger('click')
    expect(opened).toEqual(['/d/b/movie.mkv', '/d/c/movie.mkv'])
    await head.trigger('click')
    expect(view.findAll('[data-test=dedupe-file]')).toHaveLength(0)
  })

  it('a refused start ends the run and reports to the console', async () => {
    replies.dedupe_start = new Error('请先扫描一个盘')
    const view = mountView()
    await flushPromises()
    await view.get('[data-test=dedupe-start]').trigger('click')
    await flushPromises()
    expect(view.get('[data-test=dedupe-start]').attributes('disabled')).toBeUndefined()
    expect(console.error).toHaveBeenCalledWith('查重失败', '请先扫描一个盘')
  })

  it('a search that found nothing (or failed) ends the run; a new scan clears the result', async () => {
    const view = mountView()
    await flushPromises()
    await view.get('[data-test=dedupe-start]').trigger('click')
    fake.emit('dedupe:done', { groups: [], reclaimableBytes: 0, reclaimableApparentBytes: 0, scannedFiles: 0, scannedBytes: 0 })
    await flushPromises()
    expect(view.get('[data-test=dedupe-start]').attributes('disabled')).toBeUndefined()
    expect(view.get('[data-test=dedupe-groups]').text()).toBe('0')
    summary.value = samples.commands.scan_get_summary.reply
    await flushPromises()
    expect(view.find('[data-test=dedupe-groups]').exists()).toBe(false)
  })

  it('releases its subscriptions when it goes', async () => {
    const view = mountView()
    await flushPromises()
    expect(fake.subscribed()).toEqual(['dedupe:done', 'dedupe:progress'])
    view.unmount()
    expect(fake.subscribed()).toEqual([])
  })
})
