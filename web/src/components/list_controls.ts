// The list page's other form controls, fetched as their own chunk: the keyword box, the pager
// and the mode switch with what they pull in are a large part of the script, and the list draws
// its rows without them (they follow a frame later).
import 'element-plus/es/components/input/style/css'
import 'element-plus/es/components/pagination/style/css'
import 'element-plus/es/components/radio-button/style/css'
import 'element-plus/es/components/radio-group/style/css'

export { ElInput, ElPagination, ElRadioButton, ElRadioGroup } from 'element-plus'
