// The demo's pictures: takes one with the camera or imports one from the photo library, shows
// every picture of Vantoro.picturelist from the "_pictures" folder, each with a delete link.
(function () {
  'use strict';

  function byId(id) { return document.getElementById(id); }

  function showList() {
    var list = byId('pictures');
    list.textContent = '';
    (Vantoro.picturelist || []).forEach(function (name) {
      var item = document.createElement('li');
      var picture = document.createElement('img');
      picture.src = '_pictures/' + encodeURIComponent(name) + '?' + Date.now();
      picture.alt = name;
      picture.width = 80;
      var remove = document.createElement('a');
      remove.href = '#';
      remove.textContent = 'delete';
      remove.onclick = function () {
        Vantoro.exec('VantoroCamera', 'deletePicture', [name]);
        return false;
      };
      item.appendChild(picture);
      item.appendChild(document.createTextNode(' ' + name + ' '));
      item.appendChild(remove);
      list.appendChild(item);
    });
  }

  function listen(name) {
    document.addEventListener('vantoro.camera.picture.' + name, function (e) {
      byId('picture-status').textContent = name + ': ' + (e.message || e.filename || (e.success ? 'done' : 'no picture'));
      showList();
    });
  }
  ['add', 'cancel', 'busy', 'remove', 'clear'].forEach(listen);

  function start() {
    if (!window.Vantoro || Vantoro.isnative !== true) {
      setTimeout(start, 100);
      return;
    }
    showList();
    byId('take-picture').disabled = false;
    byId('import-picture').disabled = false;
    byId('take-picture').onclick = function () { Vantoro.exec('VantoroCamera', 'takePicture', [70, 0, 'jpg']); };
    byId('import-picture').onclick = function () { Vantoro.exec('VantoroCamera', 'importPicture', []); };
  }

  window.addEventListener('load', start);
})();
