// The demo's contacts and speech: the address book as the container lists it, a button that
// opens the new-contact screen, and one that says the application's title.
(function () {
  'use strict';

  function byId(id) { return document.getElementById(id); }

  function showPeople() {
    var list = byId('people');
    list.textContent = '';
    (Vantoro.people || []).forEach(function (person) {
      var item = document.createElement('li');
      item.textContent = person.name + (person.phones.length ? ' (' + person.phones[0] + ')' : '');
      list.appendChild(item);
    });
  }

  function answer(id, text) { byId(id).textContent = text; }

  document.addEventListener('vantoro.contacts.get', showPeople);
  document.addEventListener('vantoro.contacts.add', function (e) {
    showPeople();
    answer('contacts-answer', e.success ? 'added' : (e.cancelled ? 'cancelled' : 'failed'));
  });
  document.addEventListener('vantoro.contacts.busy', function () { answer('contacts-answer', 'busy'); });
  document.addEventListener('vantoro.speech.vocalize', function (e) {
    answer('speech-answer', e.success ? 'spoken' : (e.cancelled ? 'cancelled' : e.error));
  });
  document.addEventListener('vantoro.speech.busy', function () { answer('speech-answer', 'busy'); });

  function start() {
    if (!window.Vantoro || Vantoro.isnative !== true) {
      setTimeout(start, 100);
      return;
    }
    Vantoro.exec('VantoroContacts', 'getContacts', []);
    byId('add-contact').disabled = false;
    byId('speak').disabled = false;
    byId('add-contact').onclick = function () { Vantoro.exec('VantoroContacts', 'addContact', []); };
    byId('speak').onclick = function () { Vantoro.exec('VantoroSpeech', 'vocalize', [document.title, '', 'en-US']); };
  }

  window.addEventListener('load', start);
})();
