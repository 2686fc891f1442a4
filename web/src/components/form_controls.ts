// Form controls that pages build a frame after their rows (the keyword box, the pager, the mode
// switch, the upload progress, the tooltips), fetched as their own chunk: with what they pull in
// they are a large part of the script, and the rows are drawn without them.
import 'element-plus/es/components/input/style/css'
import 'element-plus/es/components/pagination/style/css'
import 'element-plus/es/components/progress/style/css'
import 'element-plus/es/components/radio-button/style/css'
import 'element-plus/es/components/radio-group/style/css'
import 'element-plus/es/components/tooltip/style/css'

export { ElInput, ElPagination, ElProgress, ElRadioButton, ElRadioGroup, ElTooltip } from 'element-plus'
