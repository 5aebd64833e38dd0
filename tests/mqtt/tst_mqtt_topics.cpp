// The MQTT options, the payload check of parameter writes, what becomes of a message on a
// command topic and the discovery configs, with no broker: what is refused and why, and
// that every config names topics that carry values.
// (The password file's check runs end to end in tst_e2e_mqtt.)

#include "core/register_words.h"
#include "mqtt/mqtt_client.h"
#include "mqtt/mqtt_options.h"
#include "mqtt/mqtt_topics.h"
#include "values/parameter_entry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace kelvaro;
using namespace kelvaro::mqtt;

class TestMqttTopics : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parseBrokerUrl_takesHostUserPortAndRefusesTheRest_data();
    void parseBrokerUrl_takesHostUserPortAndRefusesTheRest();
    void entryTextOfPayload_refusesWhatIsNoNumberAndGivesTimesAsMinutes_data();
    void entryTextOfPayload_refusesWhatIsNoNumberAndGivesTimesAsMinutes();
    void commandGate_retainedClearedAndToldOnceEightWritesAtATime_data();
    void commandGate_retainedClearedAndToldOnceEightWritesAtATime();
    void discovery_everyConfigIsJsonNamingATopicThatCarriesAValue_data();
    void discovery_everyConfigIsJsonNamingATopicThatCarriesAValue();
    void states_inTheUnitOfTheSettingsAndTimesInSeconds();
    void boardId_lettersDigitsUnderscoreAndDashOnly();
    void retryDelay_firstWithin5sThenDoublingToAMinute();
};

void TestMqttTopics::parseBrokerUrl_takesHostUserPortAndRefusesTheRest_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("host only") << "mqtt://broker.lan" << true << false << ""
                               << "broker.lan" << 1883;
    QTest::newRow("user and port") << "mqtt://ha@10.0.0.2:1884" << true << false << "ha"
                                   << "10.0.0.2" << 1884;
    QTest::newRow("tls default port") << "mqtts://broker" << true << true << ""
                                      << "broker" << 8883;
    QTest::newRow("ipv6") << "mqtt://[::1]:1999" << true << false << ""
                          << "::1" << 1999;
    QTest::newRow("password in the url") << "mqtt://ha:secret@broker" << false << false << ""
                                         << "" << 0;
    QTest::newRow("other scheme") << "http://broker" << false << false << ""
                                  << "" << 0;
    QTest::newRow("path") << "mqtt://broker/topic" << false << false << ""
                          << "" << 0;
    QTest::newRow("no host") << "mqtt://" << false << false << ""
                             << "" << 0;
    QTest::newRow("port out of range") << "mqtt://broker:70000" << false << false << ""
                                       << "" << 0;
}

void TestMqttTopics::parseBrokerUrl_takesHostUserPortAndRefusesTheRest()
{
    QFETCH(QString, url);
    QFETCH(bool, accepted);
    const Outcome<BrokerAddress> address = parseBrokerUrl(url);
    QVERIFY2(bool(address) == accepted, qPrintable(address.reason()));
    if (!accepted)
        return;
    QFETCH(bool, tls);
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(int, port);
    QCOMPARE(*address, (BrokerAddress{tls, user, host, port}));
}

void TestMqttTopics::entryTextOfPayload_refusesWhatIsNoNumberAndGivesTimesAsMinutes_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("text"); // empty: refused
    QTest::newRow("temperature as sent") << 2 << QByteArray("21.5") << "21.5";
    QTest::newRow("modes as sent") << 8 << QByteArray(" 3 ") << "3";
    QTest::newRow("seconds to minutes") << 4 << QByteArray("90") << "1:30";
    QTest::newRow("whole seconds with a fraction part") << 9 << QByteArray("3599.0") << "59:59";
    QTest::newRow("empty") << 2 << QByteArray() << "";
    QTest::newRow("blank") << 2 << QByteArray("  ") << "";
    QTest::newRow("over-long") << 2 << QByteArray(LongestCommand + 1, '1') << "";
    QTest::newRow("not a number") << 2 << QByteArray("warm") << "";
    QTest::newRow("nan") << 2 << QByteArray("nan") << "";
    QTest::newRow("infinite") << 2 << QByteArray("inf") << "";
    QTest::newRow("comma decimal") << 2 << QByteArray("21,5") << "";
    QTest::newRow("negative time") << 5 << QByteArray("-1") << "";
    QTest::newRow("an hour") << 5 << QByteArray("3600") << "";
    QTest::newRow("half a second") << 5 << QByteArray("1.5") << "";
}

void TestMqttTopics::entryTextOfPayload_refusesWhatIsNoNumberAndGivesTimesAsMinutes()
{
    QFETCH(int, box);
    QFETCH(QByteArray, payload);
    QFETCH(QString, text);
    const Outcome<QString> result = entryTextOfPayload(box, payload);
    if (text.isEmpty()) {
        QVERIFY(!result);
        QVERIFY2(result.reason().contains(QStringLiteral("nothing sent")),
                 qPrintable(result.reason()));
    } else {
        QCOMPARE(result, text);
    }
}

void TestMqttTopics::commandGate_retainedClearedAndToldOnceEightWritesAtATime_data()
{
    // Steps, separated by "; ": "live <parameter> [payload]", "retained <parameter>
    // payload" or "reconnect"; an outcome for each: "write", "busy", "ignore", "clear",
    // "clear and tell" ("-" for a reconnection).
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("underWay");
    QTest::addColumn<QString>("outcomes");
    QTest::newRow("live command") << "live lower_setpoint 21.5" << 0 << "write";
    QTest::newRow("retained command") << "retained lower_setpoint 25.5" << 0 << "clear and tell";
    QTest::newRow("our clearing comes back empty")
        << "retained lower_setpoint 25.5; live lower_setpoint" << 0 << "clear and tell; ignore";
    QTest::newRow("an empty command of someone else's is checked")
        << "retained lower_setpoint 25.5; live lower_setpoint; live lower_setpoint" << 0
        << "clear and tell; ignore; write";
    QTest::newRow("told once per topic")
        << "retained lower_setpoint 25.5; retained lower_setpoint 26; retained time_delay 60" << 0
        << "clear and tell; clear; clear and tell";
    QTest::newRow("an echo lost with the connection")
        << "retained lower_setpoint 25.5; reconnect; live lower_setpoint" << 0
        << "clear and tell; -; write";
    QTest::newRow("seven under way") << "live lower_setpoint 21" << 7 << "write";
    QTest::newRow("eight under way") << "live lower_setpoint 21" << 8 << "busy";
    QTest::newRow("retained while eight under way")
        << "retained lower_setpoint 21" << 8 << "clear and tell";
    QTest::newRow("not a parameter") << "live relay ON; retained relay ON" << 0 << "ignore; ignore";
}

void TestMqttTopics::commandGate_retainedClearedAndToldOnceEightWritesAtATime()
{
    QFETCH(QString, steps);
    QFETCH(int, underWay);
    QFETCH(QString, outcomes);
    CommandGate gate(QStringLiteral("b3"));
    QStringList seen;
    for (const QString& step : steps.split(QStringLiteral("; "))) {
        const QStringList parts = step.split(u' ');
        if (parts[0] == QLatin1String("reconnect")) {
            gate.reconnected();
            seen.append(QStringLiteral("-"));
            continue;
        }
        const QString topic = QStringLiteral("kelvaro/b3/") + parts[1] + QStringLiteral("/set");
        const QByteArray payload = parts.value(2).toUtf8();
        const CommandGate::Decision decision =
            gate.take(topic, payload, parts[0] == QLatin1String("retained"), underWay);
        switch (decision.action) {
        case CommandGate::Action::Ignore:
            seen.append(QStringLiteral("ignore"));
            break;
        case CommandGate::Action::ClearRetained:
            seen.append(decision.tell ? QStringLiteral("clear and tell") : QStringLiteral("clear"));
            break;
        case CommandGate::Action::RefuseBusy:
            seen.append(QStringLiteral("busy"));
            break;
        case CommandGate::Action::Write:
            seen.append(QStringLiteral("write"));
            break;
        }
    }
    QCOMPARE(seen.join(QStringLiteral("; ")), outcomes);
}

void TestMqttTopics::discovery_everyConfigIsJsonNamingATopicThatCarriesAValue_data()
{
    QTest::addColumn<bool>("control");
    QTest::addColumn<bool>("fahrenheit");
    QTest::newRow("read only") << false << false;
    QTest::newRow("writes, Celsius") << true << false;
    QTest::newRow("writes, Fahrenheit") << true << true;
}

void TestMqttTopics::discovery_everyConfigIsJsonNamingATopicThatCarriesAValue()
{
    QFETCH(bool, control);
    QFETCH(bool, fahrenheit);
    BridgeView view;
    view.boardId = QStringLiteral("boiler-1");
    view.discoveryPrefix = QStringLiteral("ha");
    view.version = QStringLiteral("9.9");
    view.control = control;
    view.fahrenheit = fahrenheit;
    view.haveBlock = true;
    view.lastLogWrite = QDateTime::currentDateTime();
    const Messages states = stateMessages(view);
    const Messages configs = discoveryMessages(view);
    const QString unit = fahrenheit ? QStringLiteral("°F") : QStringLiteral("°C");

    QCOMPARE(configs.size(), 28); // 7 sensors, the relay, 10 parameters, 10 cleared
    QSet<QString> ids;
    int numbers = 0;
    int cleared = 0;
    for (auto it = configs.begin(); it != configs.end(); ++it) {
        QVERIFY2(it.key().startsWith(QStringLiteral("ha/")) &&
                     it.key().endsWith(QStringLiteral("/config")),
                 qPrintable(it.key()));
        if (it.value().isEmpty()) { // the parameter's config of the other kind
            QVERIFY(it.key().startsWith(control ? QStringLiteral("ha/sensor/")
                                                : QStringLiteral("ha/number/")));
            ++cleared;
            continue;
        }
        QJsonParseError error{};
        const QJsonObject config = QJsonDocument::fromJson(it.value(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(it.key()));
        QVERIFY2(states.contains(config[QStringLiteral("state_topic")].toString()),
                 qPrintable(it.key()));
        QCOMPARE(config[QStringLiteral("availability_topic")].toString(),
                 QStringLiteral("kelvaro/boiler-1/availability"));
        ids.insert(config[QStringLiteral("unique_id")].toString());
        // An entity id Home Assistant accepts, in the config's own domain.
        const QString component = it.key().section(u'/', 1, 1);
        static const QRegularExpression entityId(QStringLiteral("^[a-z_]+\\.[a-z0-9_]+$"));
        const QString defaultId = config[QStringLiteral("default_entity_id")].toString();
        QVERIFY2(entityId.match(defaultId).hasMatch() && defaultId.startsWith(component + u'.'),
                 qPrintable(defaultId));
        QCOMPARE(config[QStringLiteral("device")][QStringLiteral("sw_version")].toString(),
                 QStringLiteral("9.9"));
        if (config[QStringLiteral("device_class")] == QStringLiteral("temperature"))
            QCOMPARE(config[QStringLiteral("unit_of_measurement")].toString(), unit);
        if (!it.key().startsWith(QStringLiteral("ha/number/")))
            continue;
        ++numbers;
        const std::optional<int> box =
            boxOfCommandTopic(view.boardId, config[QStringLiteral("command_topic")].toString());
        QVERIFY2(box, qPrintable(it.key()));
        const EntryRange range =
            entryRange(*box, DisplayUnits{fahrenheit, NominalCalibration, QLocale::c()});
        QCOMPARE(config[QStringLiteral("min")].toDouble(), range.min);
        QCOMPARE(config[QStringLiteral("max")].toDouble(), range.max);
        QCOMPARE(config[QStringLiteral("step")].toDouble(), range.step);
    }
    QCOMPARE(ids.size(), configs.size() - InputBoxCount);
    QCOMPARE(cleared, InputBoxCount);
    QCOMPARE(numbers, control ? InputBoxCount : 0);
}

void TestMqttTopics::states_inTheUnitOfTheSettingsAndTimesInSeconds()
{
    BridgeView view;
    view.boardId = QStringLiteral("b");
    view.lineStatus = QStringLiteral("Receiving");
    QCOMPARE(stateMessages(view).keys(),
             (QStringList{QStringLiteral("kelvaro/b/line/problem"),
                          QStringLiteral("kelvaro/b/line/state")})); // no block yet
    view.haveBlock = true;
    view.fahrenheit = true;
    view.words[reg::Actual] = 2000;               // 20.00 °C
    view.words[reg::Status] = 1 << 8;             // relay on
    view.words[reg::TimeOn] = 45;                 // 90 s at the nominal clock
    view.words[reg::LowerSetpoint] = 65536 - 600; // -6.00 °C
    Messages states = stateMessages(view);
    QCOMPARE(states.value(QStringLiteral("kelvaro/b/actual_temperature")), "68.00");
    QCOMPARE(states.value(QStringLiteral("kelvaro/b/lower_setpoint")), "21.20");
    QCOMPARE(states.value(QStringLiteral("kelvaro/b/relay")), "ON");
    QCOMPARE(states.value(QStringLiteral("kelvaro/b/relay_on_time")), "90");
    view.calibration = 0; // the window shows "-:--"
    states = stateMessages(view);
    QCOMPARE(states.value(QStringLiteral("kelvaro/b/relay_on_time")), "None");
}

void TestMqttTopics::boardId_lettersDigitsUnderscoreAndDashOnly()
{
    QVERIFY(checkBoardId(QStringLiteral("Boiler_2-a")));
    QVERIFY(!checkBoardId(QStringLiteral("boiler/2")));
    QVERIFY(!checkBoardId(QStringLiteral("#")));
    QVERIFY(!checkBoardId(QString()));
    QCOMPARE(boardIdFromDevice(QStringLiteral("/dev/ttyUSB0")), QStringLiteral("ttyUSB0"));
    QCOMPARE(boardIdFromDevice(QStringLiteral("/dev/serial/by-id/usb-FTDI:1.0")),
             QStringLiteral("usb-FTDI_1_0"));
}

void TestMqttTopics::retryDelay_firstWithin5sThenDoublingToAMinute()
{
    QList<qint64> delays;
    for (int attempt = 1; attempt <= 8; ++attempt)
        delays.append(MqttClient::retryDelay(attempt).count());
    QCOMPARE(delays, (QList<qint64>{2, 4, 8, 16, 32, 60, 60, 60}));
}

QTEST_GUILESS_MAIN(TestMqttTopics)
#include "tst_mqtt_topics.moc"
