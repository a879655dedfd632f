// The PhoneGap demo page: the device facts once "deviceready" arrives, the connection type
// with every online or offline event, live acceleration and position, and an alert that tells
// which of its buttons was pressed.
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
        watchSensors();
    }, false);
    document.addEventListener('online', onNetworkEvent, false);
    document.addEventListener('offline', onNetworkEvent, false);
})();
