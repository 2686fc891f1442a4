// The confirmation and prompt boxes, fetched when first asked for.
import 'element-plus/es/components/message-box/style/css'

export { ElMessageBox } from 'element-plus'
