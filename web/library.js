// The calls the module makes into the page (page_api.cpp): each goes to the
// handler the page put on the module object (Module.page).
mergeInto(LibraryManager.library, {
  vx_js_read: function (set, index, offset, dst, size) {
    return Module.page.read(set, index, offset, HEAPU8.subarray(dst, dst + size)) ? 1 : 0;
  },
  vx_js_picture: function (name, bytes, size, width, height, bpp) {
    Module.page.picture(UTF8ToString(name), HEAPU8.slice(bytes, bytes + size), width, height, bpp);
  },
  vx_js_line: function (kind, text) {
    Module.page.line(kind, UTF8ToString(text));
  },
  vx_js_disc: function (token, description, path) {
    Module.page.disc(UTF8ToString(token), UTF8ToString(description), UTF8ToString(path));
  },
  vx_js_output: function (kind, name, offset, bytes, size) {
    Module.page.output(UTF8ToString(kind), UTF8ToString(name), offset,
                       HEAPU8.slice(bytes, bytes + size));
  },
});
