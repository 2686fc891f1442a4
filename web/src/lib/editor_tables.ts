// Tables in the description editor, limited to what the service keeps: rows of cells, a header
// row made of header cells, and nothing else. Pasted widths, spans and alignment are read as the
// defaults, so a pasted table looks in the editor as it will after saving (short rows are filled
// with empty cells), and the editor writes no attributes of its own.
import type { ChainedCommands, Editor } from '@tiptap/core'
import { Table, TableCell, TableHeader, TableRow } from '@tiptap/extension-table'

/** The span and width attributes the table commands need, never read from pasted markup. */
function fixedCellAttributes() {
  return {
    colspan: { default: 1, parseHTML: () => 1 },
    rowspan: { default: 1, parseHTML: () => 1 },
    colwidth: { default: null, parseHTML: () => null },
  }
}

export const plainTables = [
  Table.extend({
    renderHTML: () => ['table', ['tbody', 0]],
  }).configure({ resizable: false }),
  TableRow.extend({ renderHTML: () => ['tr', 0] }),
  TableHeader.extend({ addAttributes: fixedCellAttributes, renderHTML: () => ['th', 0] }),
  TableCell.extend({ addAttributes: fixedCellAttributes, renderHTML: () => ['td', 0] }),
]

export type TableToolName = 'insertTable' | 'addRow' | 'deleteRow' | 'addColumn' | 'deleteColumn' | 'headerRow' | 'deleteTable'

export const tableTools: { name: TableToolName; label: string }[] = [
  { name: 'insertTable', label: '插入表格' },
  { name: 'addRow', label: '在下方插入行' },
  { name: 'deleteRow', label: '删除行' },
  { name: 'addColumn', label: '在右侧插入列' },
  { name: 'deleteColumn', label: '删除列' },
  { name: 'headerRow', label: '首行作为表头' },
  { name: 'deleteTable', label: '删除表格' },
]

export const tableIcons: Record<TableToolName, string> = {
  insertTable: 'M4 5h16v14H4zM4 10h16M4 15h16M10 5v14',
  addRow: 'M4 4h16v9H4zM4 8.5h16M12 16v6M9 19h6',
  deleteRow: 'M4 4h16v9H4zM4 8.5h16M9 19h6',
  addColumn: 'M4 4h9v16H4zM8.5 4v16M19 9v6M16 12h6',
  deleteColumn: 'M4 4h9v16H4zM8.5 4v16M16 12h6',
  headerRow: 'M4 5h16v14H4zM4 10h16M7 7.5h10',
  deleteTable: 'M4 5h16v14H4zM9 9.5l6 6M15 9.5l-6 6',
}

// A new table: three columns, a header row and two rows for the values.
const newTable = { rows: 3, cols: 3, withHeaderRow: true }

function apply(chain: ChainedCommands, tool: TableToolName): ChainedCommands {
  switch (tool) {
    case 'insertTable':
      return chain.insertTable(newTable)
    case 'addRow':
      return chain.addRowAfter()
    case 'deleteRow':
      return chain.deleteRow()
    case 'addColumn':
      return chain.addColumnAfter()
    case 'deleteColumn':
      return chain.deleteColumn()
    case 'headerRow':
      return chain.toggleHeaderRow()
    case 'deleteTable':
      return chain.deleteTable()
  }
}

/** Runs a table tool on a focused chain. */
export function runTableTool(chain: ChainedCommands, tool: TableToolName): void {
  apply(chain, tool).run()
}

/** Whether the tool does something where the selection is. */
export function tableToolApplies(editor: Editor, tool: TableToolName): boolean {
  return apply(editor.can().chain(), tool).run()
}
