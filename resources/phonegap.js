// The PhoneGap 1.x page interface, on the container's bridge. Load it after
// "_vantoro/vantoro.js":
//   <script src="_vantoro/vantoro.js"></script><script src="_vantoro/phonegap.js"></script>
//
// A plugin is a service "com.phonegap.<name>". PhoneGap.exec sends a call through
// Vantoro.queue as vantoro://<service>.<action>/<callback id>/<argument>...?<options as JSON>;
// the container answers with PhoneGap.callbackSuccess or PhoneGap.callbackError, the callback id
// and a result {status, message, keepCallback}, which a cast function of this library may first
// have turned into the interface's objects. Once the page has registered this library the
// container sets DeviceInfo and calls PhoneGapLoaded(), which fires "deviceready".
(function (window) {
    'use strict';

    var Vantoro = window.Vantoro;
    if (!Vantoro || typeof Vantoro.exec !== 'function') {
        throw new Error('phonegap.js needs _vantoro/vantoro.js, loaded before it');
    }
    var document = window.document;
    var navigator = window.navigator || (window.navigator = {});
    var PhoneGap = window.PhoneGap = window.PhoneGap || {};

    // Calls waiting for their answer, by callback id.
    var callbacks = {};
    var callCount = 0;

    // A callback id names the service it went to: "Camera3" for the fourth call overall, to
    // "com.phonegap.camera".
    function newCallbackId(service) {
        var name = String(service).slice(String(service).lastIndexOf('.') + 1);
        return name.charAt(0).toUpperCase() + name.slice(1) + callCount++;
    }

    // Lone surrogates have no UTF-8 form: the address's encoding throws on them, and the
    // container's JSON reader refuses their escapes. They become U+FFFD.
    function wellFormed(text) {
        return text.replace(/[\uD800-\uDBFF][\uDC00-\uDFFF]|[\uD800-\uDFFF]/g, function (unit) {
            return unit.length === 2 ? unit : '\uFFFD';
        });
    }

    function wellFormedCopy(value) {
        return JSON.parse(JSON.stringify(value, function (key, field) {
            return typeof field === 'string' ? wellFormed(field) : field;
        }));
    }

    // Plugins read settings by key, so an options object among the arguments joins the options
    // instead of taking a place; the other arguments go as text.
    function splitArguments(args, options) {
        var split = { args: [], options: copy({}, options || {}) };
        (args || []).forEach(function (arg) {
            if (Object.prototype.toString.call(arg) === '[object Object]') {
                copy(split.options, arg);
            } else {
                split.args.push(arg === undefined || arg === null ? arg : wellFormed(String(arg)));
            }
        });
        split.options = wellFormedCopy(split.options);
        return split;
    }

    PhoneGap.exec = function (success, fail, service, action, args, options) {
        var callbackId = newCallbackId(service);
        if (typeof success === 'function' || typeof fail === 'function') {
            callbacks[callbackId] = { success: success, fail: fail };
        }
        var split = splitArguments(args, options);
        Vantoro.exec(service, action, [callbackId].concat(split.args), split.options);
        return callbackId;
    };

    // A failing page callback must not stop the answers that follow it.
    function answer(callbackId, result, kind) {
        var callback = callbacks[callbackId];
        if (!callback) return;
        if (!result || !result.keepCallback) delete callbacks[callbackId];
        if (typeof callback[kind] !== 'function') return;
        try {
            callback[kind](result ? result.message : undefined);
        } catch (error) {
            if (window.console) window.console.log('PhoneGap: the ' + kind + ' callback of ' + callbackId + ' failed: ' + error);
        }
    }

    PhoneGap.callbackSuccess = function (callbackId, result) { answer(callbackId, result, 'success'); };
    PhoneGap.callbackError = function (callbackId, result) { answer(callbackId, result, 'fail'); };

    PhoneGap.fireEvent = function (type, target) {
        var event = document.createEvent('Events');
        event.initEvent(type, false, false);
        (target || document).dispatchEvent(event);
    };

    // "deviceready" also reaches listeners added after it fired, as the interface promises.
    var deviceReady = false;
    var addEventListener = document.addEventListener;
    document.addEventListener = function (type, listener, useCapture) {
        addEventListener.call(document, type, listener, useCapture);
        if (type === 'deviceready' && deviceReady && typeof listener === 'function') {
            window.setTimeout(function () {
                var event = document.createEvent('Events');
                event.initEvent('deviceready', false, false);
                listener.call(document, event);
            }, 0);
        }
    };

    // Network information: the container sets the type and fires 'online' and 'offline'.
    var Connection = window.Connection = {
        UNKNOWN: 'unknown',
        ETHERNET: 'ethernet',
        WIFI: 'wifi',
        CELL_2G: '2g',
        CELL_3G: '3g',
        CELL_4G: '4g',
        NONE: 'none'
    };
    navigator.network = navigator.network || {};
    navigator.network.connection = { type: Connection.NONE };
    Object.keys(Connection).forEach(function (name) { navigator.network.connection[name] = Connection[name]; });

    // The interface's "pause" and "resume" are the container's trips to the background and back.
    document.addEventListener('vantoro.device.suspend', function () { PhoneGap.fireEvent('pause'); }, false);
    document.addEventListener('vantoro.device.resume', function () { PhoneGap.fireEvent('resume'); }, false);

    if (!('DeviceInfo' in window)) window.DeviceInfo = {};

    // Set-up of the page's own plugins: it runs before "deviceready", or at once after it.
    var constructors = [];
    function construct(constructor) {
        try {
            constructor();
        } catch (error) {
            if (window.console) window.console.log('PhoneGap: a constructor failed: ' + error);
        }
    }
    PhoneGap.addConstructor = function (constructor) {
        if (typeof constructor !== 'function') return;
        if (deviceReady) construct(constructor);
        else constructors.push(constructor);
    };

    window.PhoneGapLoaded = function () {
        var info = window.DeviceInfo || {};
        window.device = {
            platform: info.platform,
            version: info.version,
            uuid: info.uuid,
            name: info.name,
            phonegap: info.gap
        };
        if (info.connection && info.connection.type) navigator.network.connection.type = info.connection.type;
        constructors.splice(0).forEach(construct);
        deviceReady = true;
        PhoneGap.fireEvent('deviceready');
    };

    window.debugConsole = {
        log: function (message, level) {
            PhoneGap.exec(null, null, 'com.phonegap.debugconsole', 'log', [String(message)], { logLevel: level || 'INFO' });
        }
    };

    // Cast functions: each takes the parsed result and returns it with its message made into
    // the interface's objects.
    function copy(target, fields) {
        for (var key in fields) {
            if (Object.prototype.hasOwnProperty.call(fields, key)) target[key] = fields[key];
        }
        return target;
    }

    function castMessage(convert) {
        return function (result) {
            result.message = convert(result.message);
            return result;
        };
    }

    function each(convert) {
        return function (list) { return (list || []).map(convert); };
    }

    // Times arrive as milliseconds since 1970.
    function dateOf(time) { return typeof time === 'number' ? new Date(time) : time; }

    // An error object of the interface made without a code has a null one.
    function codeOrNull(code) { return code === undefined ? null : code; }

    function FileError(code) { this.code = codeOrNull(code); }
    function Entry(fields) { copy(this, fields); }
    function FileEntry(fields) { Entry.call(this, fields); this.isFile = true; this.isDirectory = false; }
    function DirectoryEntry(fields) { Entry.call(this, fields); this.isFile = false; this.isDirectory = true; }
    function FileSystem(fields) { this.name = fields.name; this.root = toEntry(fields.root); }
    // The page makes these itself too: a File with only its fullPath set can be read.
    function File(name, fullPath, type, lastModifiedDate, size) {
        this.name = name || null;
        this.fullPath = fullPath || null;
        this.type = type || null;
        this.lastModifiedDate = lastModifiedDate || null;
        this.size = size || 0;
    }
    function MediaFile(name, fullPath, type, lastModifiedDate, size) {
        File.call(this, name, fullPath, type, lastModifiedDate, size);
    }
    MediaFile.prototype = Object.create(File.prototype);
    MediaFile.prototype.constructor = MediaFile;
    // A file the container describes, its fields as they came.
    function fileOf(Type, fields) {
        var file = copy(new Type(), fields);
        file.lastModifiedDate = dateOf(file.lastModifiedDate);
        return file;
    }
    function Metadata(time) { this.modificationTime = time === undefined ? null : new Date(time); }
    function Flags(create, exclusive) {
        this.create = create || false;
        this.exclusive = exclusive || false;
    }
    // Contacts (W3C Contacts API as PhoneGap 1.x offers it): the container answers with contact
    // dictionaries, whose birthday is milliseconds since 1970.
    function Contact(id, displayName, name, nickname, phoneNumbers, emails, addresses, ims, organizations,
                     birthday, note, photos, categories, urls) {
        this.id = id || null;
        this.displayName = displayName || null;
        this.name = name || null;
        this.nickname = nickname || null;
        this.phoneNumbers = phoneNumbers || null;
        this.emails = emails || null;
        this.addresses = addresses || null;
        this.ims = ims || null;
        this.organizations = organizations || null;
        this.birthday = birthday || null;
        this.note = note || null;
        this.photos = photos || null;
        this.categories = categories || null;
        this.urls = urls || null;
    }
    function ContactName(formatted, familyName, givenName, middle, prefix, suffix) {
        this.formatted = formatted || null;
        this.familyName = familyName || null;
        this.givenName = givenName || null;
        this.middleName = middle || null;
        this.honorificPrefix = prefix || null;
        this.honorificSuffix = suffix || null;
    }
    function ContactField(type, value, pref) {
        this.id = null;
        this.type = type || null;
        this.value = value || null;
        this.pref = pref || null;
    }
    function ContactAddress(pref, type, formatted, streetAddress, locality, region, postalCode, country) {
        this.id = null;
        this.pref = pref || null;
        this.type = type || null;
        this.formatted = formatted || null;
        this.streetAddress = streetAddress || null;
        this.locality = locality || null;
        this.region = region || null;
        this.postalCode = postalCode || null;
        this.country = country || null;
    }
    function ContactOrganization(pref, type, name, dept, title) {
        this.id = null;
        this.pref = pref || null;
        this.type = type || null;
        this.name = name || null;
        this.department = dept || null;
        this.title = title || null;
    }
    function ContactFindOptions(filter, multiple) {
        this.filter = filter || '';
        this.multiple = multiple || false;
    }
    function ContactError(code) { this.code = codeOrNull(code); }
    copy(ContactError, {
        UNKNOWN_ERROR: 0, INVALID_ARGUMENT_ERROR: 1, TIMEOUT_ERROR: 2, PENDING_OPERATION_ERROR: 3,
        IO_ERROR: 4, NOT_SUPPORTED_ERROR: 5, PERMISSION_DENIED_ERROR: 20
    });

    function contactOf(fields) {
        var contact = copy(new Contact(), fields || {});
        contact.birthday = dateOf(contact.birthday);
        return contact;
    }
    // What the container stores: a birthday as milliseconds, not as the text JSON makes of a Date.
    function contactFields(contact) {
        var fields = copy({}, contact);
        if (fields.birthday instanceof Date) fields.birthday = fields.birthday.getTime();
        return fields;
    }
    function contactsCall(success, fail, action, args, options) {
        PhoneGap.exec(success, fail, 'com.phonegap.contacts', action, args, options);
    }
    Contact.prototype.save = function (success, fail) {
        contactsCall(success, fail, 'save', [], { contact: contactFields(this) });
    };
    Contact.prototype.remove = function (success, fail) {
        if (this.id === null || this.id === undefined) {
            if (typeof fail === 'function') fail(new ContactError(ContactError.UNKNOWN_ERROR));
            return;
        }
        contactsCall(success, fail, 'remove', [], { contact: contactFields(this) });
    };
    // A copy that saves as a new person: the copy and its entries have no ids.
    Contact.prototype.clone = function () {
        var clone = contactOf(JSON.parse(JSON.stringify(contactFields(this))));
        clone.id = null;
        ['phoneNumbers', 'emails', 'addresses', 'ims', 'organizations', 'photos', 'urls'].forEach(function (key) {
            (clone[key] || []).forEach(function (entry) { entry.id = null; });
        });
        return clone;
    };
    function FileUploadResult() {
        this.bytesSent = 0;
        this.responseCode = null;
        this.response = null;
    }
    function FileTransferError(code) { this.code = codeOrNull(code); }
    FileTransferError.FILE_NOT_FOUND_ERR = 1;
    FileTransferError.INVALID_URL_ERR = 2;
    FileTransferError.CONNECTION_ERR = 3;
    function FileUploadOptions(fileKey, fileName, mimeType, params) {
        this.fileKey = fileKey || null;
        this.fileName = fileName || null;
        this.mimeType = mimeType || null;
        this.params = params || null;
    }
    // Uploads the file at filePath (a path or file: URL of the page's file system) to server as a
    // multipart form post; what options leave out takes the interface's defaults.
    function FileTransfer() {}
    FileTransfer.prototype.upload = function (filePath, server, success, fail, options) {
        var given = options || {};
        PhoneGap.exec(success, fail, 'com.phonegap.filetransfer', 'upload', [], {
            filePath: filePath,
            server: server,
            fileKey: given.fileKey || 'file',
            fileName: given.fileName || 'image.jpg',
            mimeType: given.mimeType || 'image/jpeg',
            params: given.params || {}
        });
    };

    function toEntry(fields) {
        if (!fields) return null;
        return fields.isDirectory ? new DirectoryEntry(fields) : new FileEntry(fields);
    }
    function codeOf(message) { return message && typeof message === 'object' ? message.code : message; }

    // File, FileReader and MediaError replace the web engine's own, as pages of the interface
    // make and compare them.
    copy(window, {
        FileError: FileError,
        FileEntry: FileEntry,
        DirectoryEntry: DirectoryEntry,
        FileSystem: FileSystem,
        File: File,
        Metadata: Metadata,
        Flags: Flags,
        MediaFile: MediaFile,
        Contact: Contact,
        ContactName: ContactName,
        ContactField: ContactField,
        ContactAddress: ContactAddress,
        ContactOrganization: ContactOrganization,
        ContactFindOptions: ContactFindOptions,
        ContactError: ContactError,
        FileUploadResult: FileUploadResult,
        FileTransferError: FileTransferError,
        FileUploadOptions: FileUploadOptions,
        FileTransfer: FileTransfer
    });

    window.localFileSystem = window.localFileSystem || {};
    copy(window.localFileSystem, {
        _castFS: castMessage(function (fields) { return new FileSystem(fields || {}); }),
        _castEntry: castMessage(toEntry),
        _castEntries: castMessage(each(toEntry)),
        // A file's details, or an entry's metadata.
        _castDate: castMessage(function (fields) {
            return 'lastModifiedDate' in fields ? fileOf(File, fields) : new Metadata(fields.modificationTime);
        }),
        _castError: castMessage(function (message) { return new FileError(codeOf(message)); })
    });

    navigator.device = navigator.device || {};
    navigator.device.capture = navigator.device.capture || {};
    navigator.device.capture._castMediaFile = castMessage(each(function (fields) { return fileOf(MediaFile, fields); }));

    navigator.contacts = navigator.contacts || {};
    copy(navigator.contacts, {
        _findCallback: castMessage(each(contactOf)),
        _contactCallback: castMessage(contactOf),
        _errCallback: castMessage(function (message) { return new ContactError(codeOf(message)); }),
        create: function (properties) { return contactOf(properties); },
        // fields: the contact fields to look in and answer ("*" for all); options: a
        // ContactFindOptions. Without fields nothing is asked of the address book.
        find: function (fields, success, fail, options) {
            if (typeof success !== 'function') throw new TypeError('contacts.find needs a success callback');
            if (!fields || !fields.length) {
                if (typeof fail === 'function') fail(new ContactError(ContactError.INVALID_ARGUMENT_ERROR));
                return;
            }
            contactsCall(success, fail, 'search', [], { fields: fields, findOptions: options || null });
        },
        // The new-person screen: success hears the new id, or -1 when the user cancelled.
        newContactUI: function (success) { contactsCall(success, null, 'newContact', []); },
        // The picker: success hears the chosen id, or -1; options.allowsEditing lets the user
        // edit the chosen person first.
        chooseContact: function (success, options) {
            contactsCall(success, null, 'chooseContact', [], { allowsEditing: String(!!(options && options.allowsEditing)) });
        },
        // One person's screen; fail hears 0 when nobody has the id.
        displayContact: function (id, fail, options) {
            contactsCall(null, fail, 'displayContact', [id], { allowsEditing: String(!!(options && options.allowsEditing)) });
        }
    });

    // The server's reply comes percent-escaped, so any text survives the trip into the page.
    function withReply(target, fields, key) {
        copy(target, fields);
        if (typeof target[key] === 'string') target[key] = decodeURIComponent(target[key]);
        return target;
    }
    navigator.fileTransfer = navigator.fileTransfer || {};
    copy(navigator.fileTransfer, {
        _castUploadResult: castMessage(function (fields) { return withReply(new FileUploadResult(), fields, 'response'); }),
        // A refused upload's error also carries the server's "http_status" and "body".
        _castTransferError: castMessage(function (message) {
            return withReply(new FileTransferError(codeOf(message)), message, 'body');
        })
    });

    // File systems (W3C File API: Directories and System, as PhoneGap 1.x offers it): entries
    // carry absolute paths, which the container keeps inside the persistent and the temporary
    // file system; its answers pass through the casts above.
    var LocalFileSystem = window.LocalFileSystem = { TEMPORARY: 0, PERSISTENT: 1 };
    copy(FileError, {
        NOT_FOUND_ERR: 1, SECURITY_ERR: 2, ABORT_ERR: 3, NOT_READABLE_ERR: 4, ENCODING_ERR: 5,
        NO_MODIFICATION_ALLOWED_ERR: 6, INVALID_STATE_ERR: 7, SYNTAX_ERR: 8, INVALID_MODIFICATION_ERR: 9,
        QUOTA_EXCEEDED_ERR: 10, TYPE_MISMATCH_ERR: 11, PATH_EXISTS_ERR: 12
    });

    function fileCall(action, args, success, fail, options) {
        PhoneGap.exec(success, fail, 'com.phonegap.file', action, args, options);
    }

    window.requestFileSystem = function (type, size, success, fail) {
        if (type < LocalFileSystem.TEMPORARY || type > LocalFileSystem.PERSISTENT) {
            if (typeof fail === 'function') fail(new FileError(FileError.SYNTAX_ERR));
            return;
        }
        fileCall('requestFileSystem', [type, size], success, fail);
    };

    // toURI gives the path as it is, so a page may hand it back as it is or through encodeURI:
    // a file address's whole path counts ("#" and "?" belong to names) and its escapes are
    // decoded. The container gets every segment escaped. Other addresses go as they are.
    function fileAddress(uri) {
        var match = /^file:\/\/(?:localhost)?(\/[\s\S]*)$/i.exec(String(uri));
        if (!match) return uri;
        var path = match[1].replace(/(%[0-9A-Fa-f]{2})+/g, function (escapes) {
            try {
                return decodeURIComponent(escapes);
            } catch (error) {
                return escapes;  // not UTF-8: the name holds them as they are
            }
        });
        return 'file://' + path.split('/').map(encodeURIComponent).join('/');
    }
    window.resolveLocalFileSystemURI = function (uri, success, fail) {
        fileCall('resolveLocalFileSystemURI', [fileAddress(uri)], success, fail);
    };

    // A missing new name keeps the entry's own.
    function transfer(action, entry, parent, newName, success, fail) {
        var args = [entry.fullPath];
        if (newName) args.push(newName);
        fileCall(action, args, success, fail, { fullPath: parent && parent.fullPath });
    }

    FileEntry.prototype = Object.create(Entry.prototype);
    FileEntry.prototype.constructor = FileEntry;
    DirectoryEntry.prototype = Object.create(Entry.prototype);
    DirectoryEntry.prototype.constructor = DirectoryEntry;

    copy(Entry.prototype, {
        getMetadata: function (success, fail) { fileCall('getMetadata', [this.fullPath], success, fail); },
        getParent: function (success, fail) { fileCall('getParent', [this.fullPath], success, fail); },
        remove: function (success, fail) { fileCall('remove', [this.fullPath], success, fail); },
        moveTo: function (parent, newName, success, fail) { transfer('moveTo', this, parent, newName, success, fail); },
        copyTo: function (parent, newName, success, fail) { transfer('copyTo', this, parent, newName, success, fail); },
        toURI: function () { return 'file://localhost' + this.fullPath; }
    });
    Entry.prototype.toURL = Entry.prototype.toURI;

    copy(FileEntry.prototype, {
        // A File with the entry's name, path, size and date.
        file: function (success, fail) { fileCall('getFileMetadata', [this.fullPath], success, fail); },
        createWriter: function (success, fail) {
            var entry = this;
            entry.file(function (file) {
                if (typeof success === 'function') success(new FileWriter(file));
            }, fail);
        }
    });

    function DirectoryReader(path) { this.path = path; }
    DirectoryReader.prototype.readEntries = function (success, fail) {
        fileCall('readEntries', [this.path], success, fail);
    };

    copy(DirectoryEntry.prototype, {
        createReader: function () { return new DirectoryReader(this.fullPath); },
        getDirectory: function (path, flags, success, fail) {
            fileCall('getDirectory', [this.fullPath, path], success, fail, flags);
        },
        getFile: function (path, flags, success, fail) {
            fileCall('getFile', [this.fullPath, path], success, fail, flags);
        },
        removeRecursively: function (success, fail) { fileCall('removeRecursively', [this.fullPath], success, fail); }
    });

    // Readers and writers: a file (or its path) and one call at a time, told through their
    // on<event> handlers. A call while another is under way throws FileError.INVALID_STATE_ERR,
    // the bare code as the 1.x library threw it. The answer of an aborted call is dropped.
    var DONE = 2;
    var readerEvents = { start: 'loadstart', success: 'load', end: 'loadend' };
    var writerEvents = { start: 'writestart', success: 'write', end: 'writeend' };

    function pathOf(file) { return typeof file === 'string' ? file : (file && file.fullPath) || ''; }

    function fire(target, type) {
        var handler = target['on' + type];
        if (typeof handler === 'function') handler.call(target, { type: type, target: target });
    }

    function checkIdle(target) {
        if (target.readyState === 1) throw FileError.INVALID_STATE_ERR;
    }

    function startFileCall(target, events, action, args, done) {
        var call = target._call = {};
        target.readyState = 1;
        target.error = null;
        fire(target, events.start);
        function finish(type) {
            target.readyState = DONE;
            fire(target, type);
            fire(target, events.end);
        }
        fileCall(action, args, function (message) {
            if (target._call !== call) return;
            done(message);
            finish(events.success);
        }, function (error) {
            if (target._call !== call) return;
            target.error = error;
            finish('error');
        });
    }

    // Outside a call there is nothing to abort.
    function abortFileCall(target, events) {
        if (target.readyState !== 1) return;
        target._call = null;
        target.error = new FileError(FileError.ABORT_ERR);
        target.readyState = DONE;
        fire(target, 'abort');
        fire(target, events.end);
    }

    function FileReader() {
        this.readyState = FileReader.EMPTY;
        this.fileName = '';
        this.result = null;
        this.error = null;
    }
    copy(FileReader, { EMPTY: 0, LOADING: 1, DONE: DONE });

    function read(reader, action, file, args, decode) {
        checkIdle(reader);
        reader.fileName = pathOf(file);
        reader.result = null;
        startFileCall(reader, readerEvents, action, [reader.fileName].concat(args), function (message) {
            reader.result = decode(message);
        });
    }

    // As in 1.x, binary reads only note the file: the bridge carries no binary data.
    function noteFile(file) {
        checkIdle(this);
        this.fileName = pathOf(file);
    }

    copy(FileReader.prototype, {
        // The container sends the text percent-escaped.
        readAsText: function (file, encoding) {
            read(this, 'readFile', file, [encoding || 'UTF-8'], decodeURIComponent);
        },
        readAsDataURL: function (file) {
            read(this, 'readAsDataURL', file, [], function (url) { return url; });
        },
        readAsBinaryString: noteFile,
        readAsArrayBuffer: noteFile,
        abort: function () {
            if (this.readyState === 1) this.result = null;
            abortFileCall(this, readerEvents);
        }
    });

    // Writes at its position; the file is cut there first, as the container writes.
    function FileWriter(file) {
        this.fileName = pathOf(file);
        this.length = (file && file.size) || 0;
        this.position = 0;
        this.readyState = FileWriter.INIT;
        this.error = null;
    }
    copy(FileWriter, { INIT: 0, WRITING: 1, DONE: DONE });

    copy(FileWriter.prototype, {
        write: function (text) {
            checkIdle(this);
            var writer = this;
            startFileCall(writer, writerEvents, 'write', [writer.fileName, String(text), writer.position], function (written) {
                writer.position += written;
                writer.length = writer.position;
            });
        },
        truncate: function (size) {
            checkIdle(this);
            var writer = this;
            startFileCall(writer, writerEvents, 'truncateFile', [writer.fileName, size], function (length) {
                writer.length = length;
                writer.position = Math.min(writer.position, length);
            });
        },
        // A negative offset counts from the end.
        seek: function (offset) {
            checkIdle(this);
            var position = offset < 0 ? Math.max(this.length + offset, 0) : offset;
            this.position = Math.min(position, this.length);
        },
        abort: function () { abortFileCall(this, writerEvents); }
    });

    copy(window, { DirectoryReader: DirectoryReader, FileReader: FileReader, FileWriter: FileWriter });

    // A sensor's readings go to each watch and to the waiting one-time readers; the container
    // sends readings while any of them listens. A reading stays the current one until the
    // sensor stops, so a reader that comes while it runs has its answer at once.
    // A sensor given a timeout error honours the "timeout" option: a listener that has had no
    // reading for that many milliseconds hears that error. A reader is then done; a watch hears
    // it again each time that long passes without a reading.
    function Sensor(start, stop, timeoutError) {
        this.start = start;
        this.stop = stop;
        this.timeoutError = timeoutError;
        this.watches = {};
        this.waiting = [];
        this.nextWatch = 1;
        this.current = null;
    }
    function notify(listener, kind, value) {
        window.clearTimeout(listener.timer);
        listener.timer = null;
        if (typeof listener[kind] === 'function') {
            try { listener[kind](value); } catch (error) { if (window.console) window.console.log('PhoneGap: ' + error); }
        }
        if (listener.rearm) listener.rearm();
    }
    Sensor.prototype.limit = function (listener, options, repeat, expire) {
        var timeout = options && options.timeout;
        if (!this.timeoutError || typeof timeout !== 'number' || !isFinite(timeout)) return;
        var sensor = this;
        function arm() {
            listener.timer = window.setTimeout(function () {
                listener.timer = null;
                if (expire) expire();
                notify(listener, 'fail', sensor.timeoutError());
            }, Math.max(timeout, 0));
        }
        if (repeat && timeout > 0) listener.rearm = arm;
        arm();
    };
    Sensor.prototype.listens = function () {
        return this.waiting.length > 0 || Object.keys(this.watches).length > 0;
    };
    Sensor.prototype.stopWhenUnused = function () {
        if (this.listens()) return;
        this.current = null;
        this.stop();
    };
    Sensor.prototype.get = function (success, fail, options) {
        if (typeof success !== 'function') return;
        var current = this.current;
        if (current) {
            window.setTimeout(function () { success(current); }, 0);
            return;
        }
        var started = this.listens();
        var reader = { success: success, fail: fail };
        this.waiting.push(reader);
        var sensor = this;
        this.limit(reader, options, false, function () {
            sensor.waiting.splice(sensor.waiting.indexOf(reader), 1);
            sensor.stopWhenUnused();
        });
        if (!started) this.start(options);
    };
    Sensor.prototype.watch = function (success, fail, options) {
        if (typeof success !== 'function') return null;
        var id = String(this.nextWatch++);
        var watch = this.watches[id] = { success: success, fail: fail };
        this.start(options);
        this.limit(watch, options, true);
        var current = this.current;
        if (current) window.setTimeout(function () { notify(watch, 'success', current); }, 0);
        return id;
    };
    Sensor.prototype.clear = function (id) {
        if (!(id in this.watches)) return;
        var watch = this.watches[id];
        watch.rearm = null;
        window.clearTimeout(watch.timer);
        delete this.watches[id];
        this.stopWhenUnused();
    };
    // Tells the waiting readers and the watches; the readers are then done.
    Sensor.prototype.tell = function (kind, value) {
        var waiting = this.waiting;
        this.waiting = [];
        var watches = this.watches;
        var listeners = waiting.concat(Object.keys(watches).map(function (id) { return watches[id]; }));
        listeners.forEach(function (listener) { notify(listener, kind, value); });
        if (waiting.length) this.stopWhenUnused();
    };
    Sensor.prototype.update = function (value) {
        this.current = value;
        this.tell('success', value);
    };
    // After a failure the container sends nothing more until the next start.
    Sensor.prototype.fail = function (error) {
        this.current = null;
        this.tell('fail', error);
    };
    function sensorInterface(sensor, names) {
        var api = {};
        api[names[0]] = function (success, fail, options) { sensor.get(success, fail, options); };
        api[names[1]] = function (success, fail, options) { return sensor.watch(success, fail, options); };
        api.clearWatch = function (id) { sensor.clear(id); };
        return api;
    }

    // Samples stream in at the watch's frequency, so none is kept for later readers.
    var accelerometerFrequency = 0;
    var accelerometer = new Sensor(function (options) {
        if (options && options.frequency) accelerometerFrequency = options.frequency;
        PhoneGap.exec(null, null, 'com.phonegap.accelerometer', 'start', [], { frequency: accelerometerFrequency });
    }, function () {
        PhoneGap.exec(null, null, 'com.phonegap.accelerometer', 'stop', []);
    });
    accelerometer.update = function (sample) { this.tell('success', sample); };
    // The web engine has a read-only navigator.geolocation of its own; the page's one is ours.
    function installInNavigator(name, value) {
        Object.defineProperty(navigator, name, { value: value, writable: true, configurable: true, enumerable: true });
        return value;
    }

    function Acceleration(x, y, z) {
        this.x = x;
        this.y = y;
        this.z = z;
        this.timestamp = new Date().getTime();
    }
    navigator.accelerometer = sensorInterface(accelerometer, ['getCurrentAcceleration', 'watchAcceleration']);
    navigator.accelerometer._onAccelUpdate = function (x, y, z) { accelerometer.update(new Acceleration(x, y, z)); };

    // The W3C options become the container's: high accuracy is the best it has.
    function locationOptions(options) {
        var given = options || {};
        var sent = {};
        if (given.forcePrompt) sent.forcePrompt = true;
        if (typeof given.distanceFilter === 'number') sent.distanceFilter = given.distanceFilter;
        if (typeof given.desiredAccuracy === 'number') sent.desiredAccuracy = given.desiredAccuracy;
        if (given.enableHighAccuracy) sent.desiredAccuracy = 0;
        return sent;
    }
    function Coordinates(lat, lng, alt, acc, head, vel, altacc) {
        this.latitude = lat;
        this.longitude = lng;
        this.altitude = alt;
        this.accuracy = acc;
        this.heading = head;
        this.speed = vel;
        this.altitudeAccuracy = altacc === undefined ? null : altacc;
    }
    function Position(coords, timestamp) {
        this.coords = coords;
        this.timestamp = timestamp === undefined ? new Date().getTime() : timestamp;
    }
    function PositionError(code, message) {
        this.code = codeOrNull(code);
        this.message = message || '';
    }
    copy(PositionError, { PERMISSION_DENIED: 1, POSITION_UNAVAILABLE: 2, TIMEOUT: 3 });
    copy(window, { Acceleration: Acceleration, Coordinates: Coordinates, Position: Position, PositionError: PositionError });

    var geolocation = new Sensor(function (options) {
        PhoneGap.exec(null, null, 'com.phonegap.geolocation', 'startLocation', [], locationOptions(options));
    }, function () {
        PhoneGap.exec(null, null, 'com.phonegap.geolocation', 'stopLocation', []);
    }, function () {
        return new PositionError(PositionError.TIMEOUT, 'Position retrieval timed out.');
    });
    installInNavigator('geolocation', sensorInterface(geolocation, ['getCurrentPosition', 'watchPosition']));
    navigator.geolocation.setLocation = function (position) {
        var c = position.coords || {};
        geolocation.update(new Position(new Coordinates(c.latitude, c.longitude, c.altitude, c.accuracy, c.heading, c.speed,
                                                        c.altitudeAccuracy), position.timestamp));
    };
    navigator.geolocation.setError = function (error) { geolocation.fail(new PositionError(error.code, error.message)); };

    var compass = new Sensor(function (options) {
        PhoneGap.exec(null, null, 'com.phonegap.geolocation', 'startHeading', [], { frequency: (options && options.frequency) || 0 });
    }, function () {
        PhoneGap.exec(null, null, 'com.phonegap.geolocation', 'stopHeading', []);
    });
    navigator.compass = sensorInterface(compass, ['getCurrentHeading', 'watchHeading']);
    navigator.compass.setHeading = function (heading) { compass.update(heading); };
    navigator.compass.setError = function (message) { compass.fail(message); };

    // Pictures: the camera, the library or the album; the answer is the picture's address
    // (FILE_URI) or its Base64 text (DATA_URL).
    var Camera = {
        DestinationType: { DATA_URL: 0, FILE_URI: 1 },
        PictureSourceType: { PHOTOLIBRARY: 0, CAMERA: 1, SAVEDPHOTOALBUM: 2 },
        EncodingType: { JPEG: 0, PNG: 1 },
        MediaType: { PICTURE: 0, VIDEO: 1, ALLMEDIA: 2 }
    };
    navigator.camera = copy({
        getPicture: function (success, fail, options) {
            PhoneGap.exec(success, fail, 'com.phonegap.camera', 'getPicture', [], options || {});
        }
    }, Camera);

    // Media capture (W3C): captured files arrive as MediaFile objects through
    // navigator.device.capture._castMediaFile; failures as a CaptureError.
    function CaptureError(code) { this.code = codeOrNull(code); }
    copy(CaptureError, {
        CAPTURE_INTERNAL_ERR: 0, CAPTURE_APPLICATION_BUSY: 1, CAPTURE_INVALID_ARGUMENT: 2,
        CAPTURE_NO_MEDIA_FILES: 3, CAPTURE_NOT_SUPPORTED: 20
    });
    function MediaFileData(codecs, bitrate, height, width, duration) {
        this.codecs = codecs || null;
        this.bitrate = bitrate || 0;
        this.height = height || 0;
        this.width = width || 0;
        this.duration = duration || 0;
    }
    // Options of the three captures: how many items at most, seconds (0: no limit), a mode.
    function CaptureAudioOptions() {
        this.limit = 1;
        this.duration = 0;
        this.mode = null;
    }
    function CaptureImageOptions() {
        this.limit = 1;
        this.mode = null;
    }
    function CaptureVideoOptions() {
        this.limit = 1;
        this.duration = 0;
        this.mode = null;
    }
    // A capture mode; a sound's has no size.
    function ConfigurationData() {
        this.type = null;
        this.height = 0;
        this.width = 0;
    }
    function captureCall(action, success, fail, args, options) {
        var failed = typeof fail === 'function' ? function (message) { fail(new CaptureError(codeOf(message))); } : null;
        PhoneGap.exec(success, failed, 'com.phonegap.mediacapture', action, args, options);
    }
    MediaFile.prototype.getFormatData = function (success, fail) {
        var args = [this.fullPath];
        if (this.type) args.push(this.type);
        captureCall('getFormatData', function (f) {
            success(new MediaFileData(f.codecs, f.bitrate, f.height, f.width, f.duration));
        }, fail, args);
    };
    copy(navigator.device.capture, {
        supportedImageModes: [],
        supportedVideoModes: [],
        supportedAudioModes: [],
        captureImage: function (success, fail, options) { captureCall('captureImage', success, fail, [], options || {}); },
        captureVideo: function (success, fail, options) { captureCall('captureVideo', success, fail, [], options || {}); },
        // Opens the sound recorder; options.duration limits it in seconds.
        captureAudio: function (success, fail, options) { captureCall('captureAudio', success, fail, [], options || {}); },
        // What the container can capture: a kind without a device answers null, no modes.
        setSupportedModes: function (modes) {
            this.supportedImageModes = (modes && modes.image) || [];
            this.supportedVideoModes = (modes && modes.video) || [];
            this.supportedAudioModes = (modes && modes.audio) || [];
        }
    });
    copy(window, {
        Camera: Camera, CaptureError: CaptureError, MediaFileData: MediaFileData, CaptureAudioOptions: CaptureAudioOptions,
        CaptureImageOptions: CaptureImageOptions, CaptureVideoOptions: CaptureVideoOptions, ConfigurationData: ConfigurationData
    });
    PhoneGap.addConstructor(function () { captureCall('getMediaModes', null, null, []); });

    // Dialogs answer with the number of the pressed button, from 1.
    function showDialog(action, message, callback, title, buttonLabel, defaultTitle) {
        var options = { title: title || defaultTitle, buttonLabel: buttonLabel || 'OK' };
        PhoneGap.exec(callback, null, 'com.phonegap.notification', action, [String(message)], options);
    }
    navigator.notification = {
        alert: function (message, callback, title, buttonName) {
            showDialog('alert', message, callback, title, buttonName, 'Alert');
        },
        confirm: function (message, callback, title, buttonLabels) {
            showDialog('alert', message, callback, title, buttonLabels || 'OK,Cancel', 'Confirm');
        },
        prompt: function (message, callback, title, buttonLabel) {
            showDialog('prompt', message, callback, title, buttonLabel, 'Alert');
        },
        vibrate: function () {
            PhoneGap.exec(null, null, 'com.phonegap.notification', 'vibrate', []);
        },
        // The container's beep takes a repeat count: the sound plays once more than it says,
        // and at least twice.
        beep: function (times) {
            Vantoro.exec('VantoroNotification', 'beep', [Math.max((Number(times) || 1) - 1, 0)]);
        }
    };

    // Sounds to play and record. Each Media object has an id; the container reports its states,
    // duration, position and errors to PhoneGap.Media.onStatus under that id.
    function MediaError(code, message) {
        this.code = codeOrNull(code);
        this.message = message || '';
    }
    // 4 also under its HTML5 name, which pages compare with.
    copy(MediaError, {
        MEDIA_ERR_NONE_ACTIVE: 0,
        MEDIA_ERR_ABORTED: 1,
        MEDIA_ERR_NETWORK: 2,
        MEDIA_ERR_DECODE: 3,
        MEDIA_ERR_NONE_SUPPORTED: 4,
        MEDIA_ERR_SRC_NOT_SUPPORTED: 4
    });

    var mediaObjects = {};
    var mediaCount = 0;

    function Media(src, successCallback, errorCallback, statusCallback) {
        this.id = 'media' + mediaCount++;
        this.src = src;
        this.successCallback = successCallback;
        this.errorCallback = errorCallback;
        this.statusCallback = statusCallback;
        this._duration = -1;
        this._position = -1;
        mediaObjects[this.id] = this;
    }
    copy(Media, {
        MEDIA_STATE: 1,
        MEDIA_DURATION: 2,
        MEDIA_POSITION: 3,
        MEDIA_ERROR: 9,
        MEDIA_NONE: 0,
        MEDIA_STARTING: 1,
        MEDIA_RUNNING: 2,
        MEDIA_PAUSED: 3,
        MEDIA_STOPPED: 4,
        MEDIA_MSG: ['None', 'Starting', 'Running', 'Paused', 'Stopped']
    });

    function mediaCall(media, action, args, success, fail) {
        PhoneGap.exec(success, fail, 'com.phonegap.media', action, [media.id, media.src].concat(args || []));
    }

    copy(Media.prototype, {
        // options.numberOfLoops: how many times to play; 0 plays until stopped.
        play: function (options) { mediaCall(this, 'play', options ? [options] : []); },
        pause: function () { mediaCall(this, 'pause'); },
        stop: function () { mediaCall(this, 'stop'); },
        seekTo: function (milliseconds) { mediaCall(this, 'seekTo', [milliseconds]); },
        release: function () { mediaCall(this, 'release'); },
        getDuration: function () { return this._duration; },
        // Answers the position in seconds, -1 when the sound is not playing.
        getCurrentPosition: function (success, fail) {
            var media = this;
            mediaCall(this, 'getCurrentPosition', [], function (position) {
                media._position = position;
                if (typeof success === 'function') success(position);
            }, fail);
        },
        startRecord: function () { mediaCall(this, 'startAudioRecord'); },
        stopRecord: function () { mediaCall(this, 'stopAudioRecord'); }
    });

    // A failing page callback must not stop the reports that follow it.
    function tellMedia(callback, value) {
        if (typeof callback !== 'function') return;
        try {
            callback(value);
        } catch (error) {
            if (window.console) window.console.log('PhoneGap: a media callback failed: ' + error);
        }
    }

    PhoneGap.Media = {
        onStatus: function (id, kind, value) {
            var media = mediaObjects[id];
            if (!media) return;
            if (kind === Media.MEDIA_STATE) {
                if (value === Media.MEDIA_STOPPED) tellMedia(media.successCallback);
                tellMedia(media.statusCallback, value);
            } else if (kind === Media.MEDIA_DURATION) {
                media._duration = value;
            } else if (kind === Media.MEDIA_POSITION) {
                media._position = value;
            } else if (kind === Media.MEDIA_ERROR) {
                tellMedia(media.errorCallback, new MediaError(value));
            }
        }
    };
    copy(window, { Media: Media, MediaError: MediaError });

    navigator.splashscreen = {
        show: function () { PhoneGap.exec(null, null, 'com.phonegap.splashscreen', 'show', []); },
        hide: function () { PhoneGap.exec(null, null, 'com.phonegap.splashscreen', 'hide', []); }
    };

    // Asks the container for DeviceInfo and PhoneGapLoaded().
    Vantoro.exec('VantoroDevice', 'registerLibrary', ['PhoneGapModule']);
})(window);
