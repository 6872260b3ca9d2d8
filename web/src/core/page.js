// Page-level actions kept in one place so tests can stand in for them.

export function reloadPage() {
  window.location.reload()
}
