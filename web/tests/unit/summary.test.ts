import { describe, expect, it } from 'vitest'
import { rowSummary } from '@/lib/summary'
import { formatSize } from '@/lib/size'
import { scopeLine } from '@/lib/scope'

const def = (text: string) => ({ is_default: true, content_text: text })
const sum = (text: string) => ({ is_summary: true, content_text: text })

describe('row summary', () => {
  it.each([
    ['all five lines of a summary', [sum('一\n二\r\n三\r四\n五'), def('默认')], '一 二 三 四 五'],
    ['the first two lines of the default section', [def('第一行\n第二行\n第三行')], '第一行 第二行'],
    ['empty lines do not count toward the two', [def('\n\n  \n甲\n\n乙\n丙')], '甲 乙'],
    ['white space runs collapse inside a line', [def('  a \t  b  \n c\u3000 d ')], 'a b c d'],
    ['a special section is never the summary', [{ tag: '平台 A', content_text: '专项' }, def('默认')], '默认'],
    ['an empty summary shows a dash', [sum(' \n '), def('默认')], '—'],
    ['no sections', [], '—'],
  ] as const)('%s', (_name, sections, expected) => {
    expect(rowSummary(sections as never)).toBe(expected)
  })
})

describe('size display', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [52428800, '50.0 MB'],
  ])('%d bytes → %s', (bytes, expected) => {
    expect(formatSize(bytes)).toBe(expected)
  })
})

describe('scope line', () => {
  it.each([
    ['all', [], '所有平台'],
    ['all', [{ name: 'A' }], '所有平台'],
    ['selected', [{ name: 'A' }, { name: 'B' }], 'A / B'],
    ['unspecified', [], '平台未指定'],
  ] as const)('%s %j', (scope, entries, expected) => {
    expect(scopeLine(scope, entries, '所有平台', '平台未指定')).toBe(expected)
  })
})
