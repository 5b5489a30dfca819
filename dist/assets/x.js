// Keeps every link of the page inside the program's one window: once the page has loaded, a
// click on a link goes to its address in this window, and links lose their target. Links that
// the page draws later keep their ordinary behaviour.
window.addEventListener("load", () => {
  document.querySelectorAll("a").forEach((link) => {
    link.removeAttribute("target");
    link.addEventListener("click", (event) => {
      // Links that a component handles itself (sorting, for example) are left to it.
      if (event.defaultPrevented || !link.hasAttribute("href")) return;
      event.preventDefault();
      window.location.href = link.href;
    });
  });
});
