// The PhoneGap demo page: the device facts once "deviceready" arrives, the connection type
// with every online or offline event, live acceleration and position, and an alert that tells
// which of its buttons was pressed, a note kept in the persistent file system, sounds played
// and recorded, and contacts of the container's address book (the same the main page lists).
(function () {
    function byId(id) { return document.getElementById(id); }

    // Also written to the container's log, so a terminal run shows it too.
    function report(text) { Vantoro.exec('VantoroDebug', 'log', ['demo: ' + text, 'INFO']); }

    function showConnection() {
        byId('connection').textContent = navigator.network.connection.type;
    }

    function onNetworkEvent(event) {
        var item = document.createElement('li');
        item.textContent = event.type + ' (' + navigator.network.connection.type + ')';
        byId('network-events').appendChild(item);
        showConnection();
    }

    var alertButtons = ['Red', 'Green', 'Blue'];

    function watchSensors() {
        navigator.accelerometer.watchAcceleration(function (sample) {
            ['x', 'y', 'z'].forEach(function (axis) { byId('acceleration-' + axis).textContent = sample[axis].toFixed(3); });
        }, null, { frequency: 200 });
        navigator.geolocation.watchPosition(function (position) {
            byId('latitude').textContent = position.coords.latitude.toFixed(6);
            byId('longitude').textContent = position.coords.longitude.toFixed(6);
            byId('accuracy').textContent = position.coords.accuracy + ' m';
            byId('position-error').textContent = '';
        }, function (error) {
            byId('position-error').textContent = error.message + ' (set "device.location" in the settings)';
        });
        byId('alert').addEventListener('click', function () {
            navigator.notification.alert('Pick a colour', function (button) {
                byId('alert-answer').textContent = 'You pressed ' + alertButtons[button - 1] + ' (button ' + button + ')';
            }, 'Colours', alertButtons.join(','));
        }, false);
    }

    // The note lives in the persistent file system, so it is still there after a restart.
    var noteName = 'demo-note.txt';

    function showStatus(id, text) {
        byId(id).textContent = text;
        report(text);
    }
    function showFileStatus(text) { showStatus('note-status', text); }
    function showFileError(error) { showFileStatus('File error ' + (error && error.code)); }

    function withNotesFolder(then) {
        requestFileSystem(LocalFileSystem.PERSISTENT, 0, function (fileSystem) {
            fileSystem.root.getDirectory('notes', { create: true }, then, showFileError);
        }, showFileError);
    }

    function saveNote() {
        var text = byId('note-text').value;
        withNotesFolder(function (folder) {
            folder.getFile(noteName, { create: true }, function (entry) {
                entry.createWriter(function (writer) {
                    writer.onwrite = function () { showFileStatus('Saved to ' + entry.fullPath); };
                    writer.onerror = function () { showFileError(writer.error); };
                    // Nothing to write empties the note.
                    if (text) writer.write(text); else writer.truncate(0);
                }, showFileError);
            }, showFileError);
        });
    }

    function listFolder(folder) {
        folder.createReader().readEntries(function (entries) {
            var list = byId('note-files');
            list.textContent = '';
            entries.forEach(function (entry) {
                var item = document.createElement('li');
                item.textContent = entry.name + (entry.isDirectory ? '/' : '');
                list.appendChild(item);
            });
        }, showFileError);
    }

    function loadNote() {
        withNotesFolder(function (folder) {
            listFolder(folder);
            folder.getFile(noteName, {}, function (entry) {
                var reader = new FileReader();
                reader.onload = function () {
                    byId('note-text').value = reader.result;
                    showFileStatus('Loaded ' + entry.fullPath);
                };
                reader.onerror = function () { showFileError(reader.error); };
                reader.readAsText(entry);
            }, showFileError);
        });
    }

    // Each status of a sound as it arrives.
    function showSoundStatus(name, text) {
        var item = document.createElement('li');
        item.textContent = name + ': ' + text;
        byId('sound-statuses').appendChild(item);
        report('sound ' + name + ': ' + text);
    }

    function newSound(name, src) {
        return new Media(src, null, function (error) {
            showSoundStatus(name, 'error ' + error.code);
        }, function (state) {
            showSoundStatus(name, Media.MEDIA_MSG[state] || String(state));
        });
    }

    // The chime comes from the local server by its address; the take lives in the temporary
    // file system.
    function watchSounds() {
        var chime = newSound('chime', new URL('sounds/click.wav', window.location.href).href);
        var take = null;
        byId('sound-chime').addEventListener('click', function () { chime.play(); }, false);
        requestFileSystem(LocalFileSystem.TEMPORARY, 0, function (fileSystem) {
            take = newSound('take', fileSystem.root.fullPath + '/take.wav');
        }, function (error) { showSoundStatus('take', 'file error ' + error.code); });
        byId('sound-record').addEventListener('click', function () {
            if (!take) return;
            take.startRecord();
            window.setTimeout(function () { take.stopRecord(); }, 3000);
        }, false);
        byId('sound-playback').addEventListener('click', function () { if (take) take.play(); }, false);
    }

    function showCameraStatus(text) { showStatus('camera-status', text); }

    function takePhoto() {
        navigator.camera.getPicture(function (address) {
            byId('photo').src = address;
            showCameraStatus('Photo at ' + address);
        }, function (message) { showCameraStatus('No photo: ' + message); },
        { destinationType: Camera.DestinationType.FILE_URI, quality: 80 });
    }

    // Lists each captured file under the label, with what describe makes of its format data.
    function listCaptured(label, describe) {
        return function (files) {
            files.forEach(function (file) {
                file.getFormatData(function (data) {
                    var item = document.createElement('li');
                    item.textContent = file.name + ': ' + describe(data) + ', ' + file.size + ' bytes';
                    byId('captures').appendChild(item);
                    report(label + ' ' + item.textContent);
                }, function (error) { showCameraStatus('No format data (code ' + error.code + ')'); });
            });
        };
    }

    function recordVideo() {
        navigator.device.capture.captureVideo(listCaptured('Movie', function (data) {
            return data.duration.toFixed(1) + ' s, ' + data.width + ' \u00d7 ' + data.height;
        }), function (error) { showCameraStatus('No video (code ' + error.code + ')'); });
    }

    function recordSound() {
        navigator.device.capture.captureAudio(listCaptured('Sound', function (data) {
            return data.duration.toFixed(1) + ' s';
        }), function (error) { showCameraStatus('No sound (code ' + error.code + ')'); });
    }

    function showContactStatus(text) {
        byId('contact-status').textContent = text;
        report(text);
    }
    function showContactError(error) { showContactStatus('Contact error ' + (error && error.code)); }

    function addContact() {
        var contact = navigator.contacts.create({
            name: { givenName: byId('contact-first').value, familyName: byId('contact-last').value }
        });
        contact.save(function (saved) {
            showContactStatus('Added ' + saved.name.formatted + ' (' + saved.id + ')');
            searchContacts();
        }, showContactError);
    }

    // Lists the matches of the search field as the user types; an empty field lists everyone.
    function searchContacts() {
        var options = new ContactFindOptions(byId('contact-search').value, true);
        navigator.contacts.find(['displayName', 'name', 'phoneNumbers', 'emails'], function (found) {
            var list = byId('contact-matches');
            list.textContent = '';
            // With the name asked for too, the display name is left to the name's formatted form.
            var names = found.map(function (contact) {
                return (contact.name && contact.name.formatted) || contact.displayName || '(no name)';
            });
            names.forEach(function (name) {
                var item = document.createElement('li');
                item.textContent = name;
                list.appendChild(item);
            });
            report('contacts found: ' + names.join(', '));
        }, showContactError, options);
    }

    function pickContact() {
        navigator.contacts.chooseContact(function (id) {
            if (id === -1) {
                showContactStatus('Nobody picked');
                return;
            }
            navigator.contacts.find(['displayName'], function (found) {
                showContactStatus('Picked ' + (found.length ? found[0].displayName : id));
            }, showContactError, new ContactFindOptions(String(id)));
        });
    }

    document.addEventListener('deviceready', function () {
        var status = byId('status');
        status.textContent = 'deviceready';
        status.className = 'ready';
        report('PhoneGap deviceready');
        var list = byId('device');
        list.textContent = '';
        ['platform', 'version', 'uuid', 'name', 'phonegap'].forEach(function (key) {
            var term = document.createElement('dt');
            term.textContent = key;
            var value = document.createElement('dd');
            value.textContent = device[key] === undefined ? '\u2013' : String(device[key]);
            list.appendChild(term);
            list.appendChild(value);
        });
        showConnection();
        watchSensors();
        byId('note-save').addEventListener('click', saveNote, false);
        byId('note-load').addEventListener('click', loadNote, false);
        watchSounds();
        byId('take-photo').addEventListener('click', takePhoto, false);
        byId('record-video').addEventListener('click', recordVideo, false);
        byId('record-sound').addEventListener('click', recordSound, false);
        byId('contact-add').addEventListener('click', addContact, false);
        byId('contact-pick').addEventListener('click', pickContact, false);
        byId('contact-search').addEventListener('input', searchContacts, false);
        searchContacts();
    }, false);
    document.addEventListener('online', onNetworkEvent, false);
    document.addEventListener('offline', onNetworkEvent, false);
})();
