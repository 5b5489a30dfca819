// In the installed program the page keeps the browser's developer tools and page commands out of
// reach: F12, Ctrl (or Ctrl+Shift) with I, G, O, J, C or N, and the context menu do nothing.
(() => {
  const blockedWithCtrl = ["I", "G", "O", "J", "C", "N"];
  document.addEventListener("keydown", (event) => {
    if (event.key === "F12") {
      event.preventDefault();
      return;
    }
    if (event.ctrlKey && !event.altKey && !event.metaKey && blockedWithCtrl.includes(event.key)) {
      event.preventDefault();
    }
  });
  document.addEventListener("contextmenu", (event) => event.preventDefault());
})();
