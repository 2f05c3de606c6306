// The window's list of serial devices (QSerialPortInfo) and the core's (sysfs, for the
// command-line tool) agree on this machine.
#include <QSerialPortInfo>
#include <QtTest>
#include <algorithm>

#include "ports/PortList.h"

class TestPorts : public QObject {
    Q_OBJECT
  private slots:
    void sameListAsQt();
};

void TestPorts::sameListAsQt() {
    auto qt = QSerialPortInfo::availablePorts();
    std::sort(qt.begin(), qt.end(), [](const QSerialPortInfo& a, const QSerialPortInfo& b) {
        return a.systemLocation() < b.systemLocation();
    });
    const std::vector<tq::PortInfo> core = tq::ListSerialPorts();
    QStringList qtNames, coreNames;
    for (const auto& p : qt) qtNames << p.systemLocation();
    for (const auto& p : core) coreNames << QString::fromStdString(p.device);
    QCOMPARE(coreNames, qtNames);
    for (std::size_t i = 0; i < core.size(); ++i) {
        const QSerialPortInfo& q = qt[static_cast<qsizetype>(i)];
        const tq::PortInfo& c = core[i];
        QCOMPARE(QString::fromStdString(c.description), q.description());
        QCOMPARE(QString::fromStdString(c.manufacturer), q.manufacturer());
        QCOMPARE(QString::fromStdString(c.serialNumber), q.serialNumber());
        QCOMPARE(c.vendorId.has_value(), q.hasVendorIdentifier());
        if (c.vendorId) QCOMPARE(*c.vendorId, q.vendorIdentifier());
        QCOMPARE(c.productId.has_value(), q.hasProductIdentifier());
        if (c.productId) QCOMPARE(*c.productId, q.productIdentifier());
    }
}

QTEST_GUILESS_MAIN(TestPorts)
#include "tst_ports.moc"
