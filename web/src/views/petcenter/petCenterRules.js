// The pet centre's texts from the pack state: the status line, the button and the progress bar.

const MIB = 1024 * 1024

export function percentage({ bytes, bytesTotal }) {
  if (!(bytesTotal > 0)) return 0
  return Math.min(100, Math.round((bytes / bytesTotal) * 100))
}

// Until a download has set the total, the usual size of a whole pack.
export function sizeText({ bytesTotal }) {
  const n = Math.round(bytesTotal / MIB)
  return n >= 1 ? `约 ${n} MB` : '约 100 MB'
}

export function statusLine(state) {
  switch (state.status) {
    case 'missing':
      return '尚未安装资源包，下载完成后即可使用Mochet猫形态'
    case 'checking':
      return '正在检查资源包版本…'
    case 'downloading':
      return `正在后台下载 ${state.done}/${state.total} 个文件`
    case 'ready':
      return `已安装 v${state.installedVersion || state.remoteVersion}，之后会自动后台更新`
    case 'error':
      return `更新失败：${state.error || '网络异常'}`
    default:
      return '正在读取状态…'
  }
}

export function buttonText(state) {
  switch (state.status) {
    case 'missing':
      return `下载资源包（${sizeText(state)}）`
    case 'checking':
      return '检查中…'
    case 'downloading':
      return `下载中 ${percentage(state)}%`
    case 'error':
      return '重试'
    default:
      return '检查更新'
  }
}

export const isBusy = (status) => status === 'checking' || status === 'downloading'
