// Logo uploader of the settings page: a chosen or dropped file is posted to options.UploadUrl,
// the progress bar follows the upload, and the page reloads afterwards unless options.noReload.
// This file is written into an inline script of the page: it must not contain a closing
// script tag nor two closing braces in a row.
function UploaderInit(options) {
  const opts = Object.assign({ UploadUrl: "", UploadFieldId: "uploadField", noReload: false }, options);

  function setUp() {
    const input = document.getElementById(opts.UploadFieldId);
    const dropArea = document.getElementById("drop-area");
    const bar = document.getElementById("progress-bar");
    let progress = [];

    function showProgress() {
      if (!bar || progress.length === 0) return;
      const sum = progress.reduce((a, b) => a + b, 0);
      bar.value = sum / progress.length;
    }

    function uploadFile(file, i) {
      const xhr = new XMLHttpRequest();
      const data = new FormData();
      xhr.open("POST", opts.UploadUrl, true);
      xhr.setRequestHeader("X-Requested-With", "XMLHttpRequest");
      xhr.upload.addEventListener("progress", (e) => {
        progress[i] = (e.loaded * 100.0) / e.total || 100;
        showProgress();
      });
      xhr.addEventListener("loadend", () => {
        if (xhr.status === 200) {
          progress[i] = 100;
          showProgress();
        }
        if (!opts.noReload) window.location.reload();
      });
      data.append(opts.UploadFieldId, file);
      xhr.send(data);
    }

    function uploadFiles(fileList) {
      const files = Array.from(fileList ?? []);
      if (bar) bar.value = 0;
      progress = files.map(() => 0);
      files.forEach(uploadFile);
    }

    if (input) input.addEventListener("change", () => uploadFiles(input.files));

    const stop = (e) => {
      e.preventDefault();
      e.stopPropagation();
    };
    ["dragenter", "dragover", "dragleave", "drop"].forEach((name) => {
      if (dropArea) dropArea.addEventListener(name, stop, false);
      document.body.addEventListener(name, stop, false);
    });
    if (dropArea) {
      ["dragenter", "dragover"].forEach((name) =>
        dropArea.addEventListener(name, () => dropArea.classList.add("highlight"), false)
      );
      ["dragleave", "drop"].forEach((name) =>
        dropArea.addEventListener(name, () => dropArea.classList.remove("highlight"), false)
      );
      dropArea.addEventListener("drop", (e) => uploadFiles(e.dataTransfer?.files), false);
    }
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", setUp);
  else setUp();
}
