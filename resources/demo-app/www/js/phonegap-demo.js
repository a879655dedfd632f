// The PhoneGap demo page: the device facts once "deviceready" arrives, and the connection type
// with every online or offline event.
(function () {
    function byId(id) { return document.getElementById(id); }

    function showConnection() {
        byId('connection').textContent = navigator.network.connection.type;
    }

    function onNetworkEvent(event) {
        var item = document.createElement('li');
        item.textContent = event.type + ' (' + navigator.network.connection.type + ')';
        byId('network-events').appendChild(item);
        showConnection();
    }

    document.addEventListener('deviceready', function () {
        var status = byId('status');
        status.textContent = 'deviceready';
        status.className = 'ready';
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
    }, false);
    document.addEventListener('online', onNetworkEvent, false);
    document.addEventListener('offline', onNetworkEvent, false);
})();
