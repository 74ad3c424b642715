// Window control from the page. The shell lets a page's own scripts close
// its window; closing is all the pages need.

export function closeWindow(): void {
  window.close();
}
