<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>frmMain</name>
    <message>
        <source>TQ4710K MODBUS温度采集模块工具软件V14.11.10</source>
        <translation>TQ4710K MODBUS Temperature Acquisition Module Tool V14.11.10</translation>
    </message>
    <message>
        <source>串口设置</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>串口号</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud</translation>
    </message>
    <message>
        <source>保存设置</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>运行状态指示</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>数据采集通讯状态指示</source>
        <translation>Data link status</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>误码率</source>
        <translation>Error rate</translation>
    </message>
    <message>
        <source>测试统计</source>
        <translation>Test count</translation>
    </message>
    <message>
        <source>MODBUS设置</source>
        <translation>MODBUS</translation>
    </message>
    <message>
        <source>设备地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>2</source>
        <translation>2</translation>
    </message>
    <message>
        <source>功 能 码</source>
        <translation>Function</translation>
    </message>
    <message>
        <source>3</source>
        <translation>3</translation>
    </message>
    <message>
        <source>超始地址</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>数据长度</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>观察窗</source>
        <translation>Readings</translation>
    </message>
    <message>
        <source>温度值</source>
        <translation>Temp.</translation>
    </message>
    <message>
        <source>℃</source>
        <translation>℃</translation>
    </message>
    <message>
        <source>2#温度值</source>
        <translation>2# Temp.</translation>
    </message>
    <message>
        <source>3#温度值</source>
        <translation>3# Temp.</translation>
    </message>
    <message>
        <source>4#温度值</source>
        <translation>4# Temp.</translation>
    </message>
    <message>
        <source>5#温度值</source>
        <translation>5# Temp.</translation>
    </message>
    <message>
        <source>6#温度值</source>
        <translation>6# Temp.</translation>
    </message>
    <message>
        <source>7#温度值</source>
        <translation>7# Temp.</translation>
    </message>
    <message>
        <source>8#温度值</source>
        <translation>8# Temp.</translation>
    </message>
    <message>
        <source>9#温度值</source>
        <translation>9# Temp.</translation>
    </message>
    <message>
        <source>10#温度值</source>
        <translation>10# Temp.</translation>
    </message>
    <message>
        <source>11#温度值</source>
        <translation>11# Temp.</translation>
    </message>
    <message>
        <source>12#温度值</source>
        <translation>12# Temp.</translation>
    </message>
    <message>
        <source>13#温度值</source>
        <translation>13# Temp.</translation>
    </message>
    <message>
        <source>14#温度值</source>
        <translation>14# Temp.</translation>
    </message>
    <message>
        <source>15#温度值</source>
        <translation>15# Temp.</translation>
    </message>
    <message>
        <source>16#温度值</source>
        <translation>16# Temp.</translation>
    </message>
    <message>
        <source>17#温度值</source>
        <translation>17# Temp.</translation>
    </message>
    <message>
        <source>18#温度值</source>
        <translation>18# Temp.</translation>
    </message>
    <message>
        <source>19#温度值</source>
        <translation>19# Temp.</translation>
    </message>
    <message>
        <source>20#温度值</source>
        <translation>20# Temp.</translation>
    </message>
    <message>
        <source>21#温度值</source>
        <translation>21# Temp.</translation>
    </message>
    <message>
        <source>22#温度值</source>
        <translation>22# Temp.</translation>
    </message>
    <message>
        <source>23#温度值</source>
        <translation>23# Temp.</translation>
    </message>
    <message>
        <source>24#温度值</source>
        <translation>24# Temp.</translation>
    </message>
    <message>
        <source>数据查询操作</source>
        <translation>Data query</translation>
    </message>
    <message>
        <source>定时时长(ms)</source>
        <translation>Interval (ms)</translation>
    </message>
    <message>
        <source>1000</source>
        <translation>1000</translation>
    </message>
    <message>
        <source>单次</source>
        <translation>Once</translation>
    </message>
    <message>
        <source>循环</source>
        <translation>Cycle</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>二次开发命令观察窗口</source>
        <translation>Command monitor</translation>
    </message>
    <message>
        <source>发送命令:</source>
        <translation>Sent:</translation>
    </message>
    <message>
        <source>设备ID修改操作(子功能号0x0B )</source>
        <translation>Change device ID (0x0B )</translation>
    </message>
    <message>
        <source>将地址       改为</source>
        <translation>From       to</translation>
    </message>
    <message>
        <source>执行</source>
        <translation>Run</translation>
    </message>
    <message>
        <source>读地址</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>地址值范围为：1-249</source>
        <translation>Addresses range: 1-249</translation>
    </message>
    <message>
        <source>传感器操作区</source>
        <translation>Sensors</translation>
    </message>
    <message>
        <source>将新传感器识别到指定位置</source>
        <translation>Identify a new sensor at a position</translation>
    </message>
    <message>
        <source>传感器编号</source>
        <translation>Sensor no.</translation>
    </message>
    <message>
        <source>识别</source>
        <translation>Identify</translation>
    </message>
    <message>
        <source>传感器序列号操作</source>
        <translation>Sensor serial numbers</translation>
    </message>
    <message>
        <source>编号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>01</source>
        <translation>01</translation>
    </message>
    <message>
        <source>读单个</source>
        <translation>Read one</translation>
    </message>
    <message>
        <source>读全部</source>
        <translation>Read all</translation>
    </message>
    <message>
        <source>保存序列号</source>
        <translation>Save SNs</translation>
    </message>
    <message>
        <source>写入序列号到远程指定设备指定位置</source>
        <translation>Write serial numbers to a device position</translation>
    </message>
    <message>
        <source>64位唯一序列号</source>
        <translation>64-bit SN</translation>
    </message>
    <message>
        <source>十六进制</source>
        <translation>hex</translation>
    </message>
    <message>
        <source>40</source>
        <translation>40</translation>
    </message>
    <message>
        <source>第一个</source>
        <translation>First</translation>
    </message>
    <message>
        <source>下一个</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>自动写入</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>停止写入</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>从文件导入序列号</source>
        <translation>Import from file</translation>
    </message>
    <message>
        <source>自动搜索</source>
        <translation>Search</translation>
    </message>
</context>
<context>
    <name>tq::AlarmWindow</name>
    <message>
        <source>高限</source>
        <translation>High limit</translation>
    </message>
    <message>
        <source>低限</source>
        <translation>Low limit</translation>
    </message>
    <message>
        <source>通讯中断</source>
        <translation>Link lost</translation>
    </message>
    <message>
        <source>报警列表</source>
        <translation>Alarm list</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>位置</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>数值(℃)</source>
        <translation>Value (℃)</translation>
    </message>
    <message>
        <source>限值(℃)</source>
        <translation>Limit (℃)</translation>
    </message>
    <message>
        <source>发生时间</source>
        <translation>Raised</translation>
    </message>
    <message>
        <source>确认时间</source>
        <translation>Acknowledged at</translation>
    </message>
    <message>
        <source>清除时间</source>
        <translation>Cleared at</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>Acknowledge</translation>
    </message>
    <message>
        <source>全部确认</source>
        <translation>Acknowledge all</translation>
    </message>
    <message>
        <source>已清除</source>
        <translation>Cleared</translation>
    </message>
    <message>
        <source>已确认</source>
        <translation>Acknowledged</translation>
    </message>
    <message>
        <source>活动</source>
        <translation>Active</translation>
    </message>
</context>
<context>
    <name>tq::BusWindow</name>
    <message>
        <source>传感器故障</source>
        <translation>Sensor fault</translation>
    </message>
    <message>
        <source>过时</source>
        <translation>Stale</translation>
    </message>
    <message>
        <source>超量程</source>
        <translation>Out of range</translation>
    </message>
    <message>
        <source>等待应答</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>在线</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>失联</source>
        <translation>Lost</translation>
    </message>
    <message>
        <source>总线</source>
        <translation>Bus</translation>
    </message>
    <message>
        <source>报警(&amp;A)</source>
        <translation>&amp;Alarms</translation>
    </message>
    <message>
        <source>报警列表…</source>
        <translation>Alarm list…</translation>
    </message>
    <message>
        <source>报警时发出声音</source>
        <translation>Sound on alarm</translation>
    </message>
    <message>
        <source>报警时显示桌面通知</source>
        <translation>Desktop notification on alarm</translation>
    </message>
    <message>
        <source>桌面没有通知区域</source>
        <translation>The desktop has no notification area</translation>
    </message>
    <message>
        <source>模块地址，以逗号分隔；地址:N 只读前 N 个传感器，例如 1,7:12,9 或 3-5</source>
        <translation>Module addresses, separated by commas; address:N reads only the first N sensors, e.g. 1,7:12,9 or 3-5</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>重读序列号</source>
        <translation>Reread SNs</translation>
    </message>
    <message>
        <source>重新读取各位置传感器的序列号，使名称跟随传感器</source>
        <translation>Read the serial numbers of all positions again, so that names follow their sensors</translation>
    </message>
    <message>
        <source>地址:</source>
        <translation>Addresses:</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>应答</source>
        <translation>Replies</translation>
    </message>
    <message>
        <source>超时</source>
        <translation>Timeouts</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Errors</translation>
    </message>
    <message>
        <source>往返(毫秒)</source>
        <translation>Round trip (ms)</translation>
    </message>
    <message>
        <source>请先停止当前的轮询</source>
        <translation>Stop the current polling first</translation>
    </message>
    <message>
        <source>地址格式有误：地址为 1-247，以逗号分隔；地址:N 中 N 为 1-24，例如 1,7:12,9 或 3-5</source>
        <translation>Addresses not valid: addresses are 1-247, separated by commas; in address:N, N is 1-24, e.g. 1,7:12,9 or 3-5</translation>
    </message>
    <message>
        <source>串口未打开：请先在主窗口中选择串口</source>
        <translation>The serial port is not open: choose a port in the main window first</translation>
    </message>
    <message>
        <source>串口正被“查找模块”或快速读写使用，请等它结束</source>
        <translation>The serial port is used by &quot;Find modules&quot; or a fast run; wait until it ends</translation>
    </message>
    <message>
        <source>sensors.conf 中有 %1 行无法读取，已跳过：%2</source>
        <translation>%1 lines of sensors.conf could not be read and were skipped: %2</translation>
    </message>
    <message>
        <source>无法读取 sensors.conf：</source>
        <translation>sensors.conf cannot be read: </translation>
    </message>
    <message>
        <source>正在轮询 %1 个模块（%2，%3 波特）</source>
        <translation>Polling %1 modules (%2, %3 baud)</translation>
    </message>
    <message>
        <source>正在停止…</source>
        <translation>Stopping…</translation>
    </message>
    <message>
        <source>串口出错，轮询中止：</source>
        <translation>Serial port error, polling stopped: </translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>无法写入报警记录 %1</source>
        <translation>The alarm log %1 cannot be written</translation>
    </message>
    <message>
        <source>地址 %1</source>
        <translation>Address %1</translation>
    </message>
    <message>
        <source> %1 ℃</source>
        <translation> %1 ℃</translation>
    </message>
    <message>
        <source>温度报警</source>
        <translation>Temperature alarm</translation>
    </message>
    <message>
        <source>—</source>
        <translation>—</translation>
    </message>
    <message>
        <source>
序列号 %1</source>
        <translation>
Serial number %1</translation>
    </message>
    <message>
        <source>
原始值 %1 ℃</source>
        <translation>
Raw value %1 ℃</translation>
    </message>
</context>
<context>
    <name>tq::ExtendedView</name>
    <message>
        <source>已打开</source>
        <translation>open</translation>
    </message>
    <message>
        <source>已关闭</source>
        <translation>closed</translation>
    </message>
    <message>
        <source>串口 COM%1  %2,N,8,1  %3</source>
        <translation>Port COM%1  %2,N,8,1  %3</translation>
    </message>
    <message>
        <source>命令结果</source>
        <translation>Command results</translation>
    </message>
    <message>
        <source>运行计数</source>
        <translation>Counters</translation>
    </message>
    <message>
        <source>误码率</source>
        <translation>Error rate</translation>
    </message>
    <message>
        <source>测试统计</source>
        <translation>Test count</translation>
    </message>
</context>
<context>
    <name>tq::FastRun</name>
    <message>
        <source>快速写入并校验</source>
        <translation>Fast write and check</translation>
    </message>
</context>
<context>
    <name>tq::JournalModel</name>
    <message>
        <source>发送</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>发送失败</source>
        <translation>Send failed</translation>
    </message>
    <message>
        <source>接收</source>
        <translation>Received</translation>
    </message>
    <message>
        <source>回显</source>
        <translation>Echo</translation>
    </message>
    <message>
        <source>丢弃</source>
        <translation>Discarded</translation>
    </message>
    <message>
        <source>事件：中断</source>
        <translation>Event: break</translation>
    </message>
    <message>
        <source>事件：帧错误</source>
        <translation>Event: framing error</translation>
    </message>
    <message>
        <source>事件：溢出</source>
        <translation>Event: overrun</translation>
    </message>
    <message>
        <source>事件：接收缓冲区溢出</source>
        <translation>Event: receive buffer overflow</translation>
    </message>
    <message>
        <source>事件：校验错误</source>
        <translation>Event: parity error</translation>
    </message>
    <message>
        <source>事件：设备断开</source>
        <translation>Event: device unplugged</translation>
    </message>
    <message>
        <source>事件：设备重新连接</source>
        <translation>Event: device plugged in again</translation>
    </message>
    <message>
        <source>事件：报警发生</source>
        <translation>Event: alarm raised</translation>
    </message>
    <message>
        <source>事件：报警已确认</source>
        <translation>Event: alarm acknowledged</translation>
    </message>
    <message>
        <source>事件：报警清除</source>
        <translation>Event: alarm cleared</translation>
    </message>
    <message>
        <source>事件：%1</source>
        <translation>Event: %1</translation>
    </message>
    <message>
        <source>无</source>
        <translation>none</translation>
    </message>
    <message>
        <source> …</source>
        <translation> …</translation>
    </message>
    <message>
        <source>时间（本地）</source>
        <translation>Time (local)</translation>
    </message>
    <message>
        <source>方向</source>
        <translation>Direction</translation>
    </message>
    <message>
        <source>命令</source>
        <translation>Command</translation>
    </message>
    <message>
        <source>长度</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>往返</source>
        <translation>Round trip</translation>
    </message>
    <message>
        <source>数据</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>正确</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>分 %1 段到达：</source>
        <translation>Arrived in %1 parts: </translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>%1 字节 +%2 ms</source>
        <translation>%1 bytes +%2 ms</translation>
    </message>
</context>
<context>
    <name>tq::JournalWindow</name>
    <message>
        <source>…</source>
        <translation>…</translation>
    </message>
    <message>
        <source>通讯记录</source>
        <translation>Traffic journal</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>全部方向</source>
        <translation>All directions</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>接收</source>
        <translation>Received</translation>
    </message>
    <message>
        <source>丢弃与事件</source>
        <translation>Discarded and events</translation>
    </message>
    <message>
        <source>全部命令</source>
        <translation>All commands</translation>
    </message>
    <message>
        <source>仅CRC错误</source>
        <translation>CRC errors only</translation>
    </message>
    <message>
        <source>含字节（十六进制，如 01 03）</source>
        <translation>Contains bytes (hex, e.g. 01 03)</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>导出全部为CSV…</source>
        <translation>Export all as CSV…</translation>
    </message>
    <message>
        <source>导出全部为文本…</source>
        <translation>Export all as text…</translation>
    </message>
    <message>
        <source>导出筛选结果为CSV…</source>
        <translation>Export filtered as CSV…</translation>
    </message>
    <message>
        <source>导出筛选结果为文本…</source>
        <translation>Export filtered as text…</translation>
    </message>
    <message>
        <source>共 10000000 条，显示 10000000 条（已暂停）</source>
        <translation>10000000 entries, 10000000 shown (paused)</translation>
    </message>
    <message>
        <source>共 %1 条</source>
        <translation>%1 entries</translation>
    </message>
    <message>
        <source>，显示 %1 条</source>
        <translation>, %1 shown</translation>
    </message>
    <message>
        <source>（已暂停）</source>
        <translation> (paused)</translation>
    </message>
    <message>
        <source>CSV 文件(*.csv)|*.csv</source>
        <translation>CSV files (*.csv)|*.csv</translation>
    </message>
    <message>
        <source>文本文件(*.txt)|*.txt</source>
        <translation>Text files (*.txt)|*.txt</translation>
    </message>
    <message>
        <source>导出通讯记录</source>
        <translation>Export the traffic journal</translation>
    </message>
    <message>
        <source>通讯记录导出失败：%1：%2</source>
        <translation>The journal could not be exported: %1: %2</translation>
    </message>
</context>
<context>
    <name>tq::MainWindow</name>
    <message>
        <source>视图(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>标准视图(&amp;S)</source>
        <translation>&amp;Standard view</translation>
    </message>
    <message>
        <source>扩展视图(&amp;E)</source>
        <translation>&amp;Extended view</translation>
    </message>
    <message>
        <source>温度总览(&amp;O)</source>
        <translation>Temperature &amp;overview</translation>
    </message>
    <message>
        <source>趋势图(&amp;T)</source>
        <translation>&amp;Trend chart</translation>
    </message>
    <message>
        <source>总线(&amp;B)…</source>
        <translation>&amp;Bus…</translation>
    </message>
    <message>
        <source>记住查询设置</source>
        <translation>Remember query settings</translation>
    </message>
    <message>
        <source>工具(&amp;T)</source>
        <translation>&amp;Tools</translation>
    </message>
    <message>
        <source>查找模块…</source>
        <translation>Find modules…</translation>
    </message>
    <message>
        <source>快速读取</source>
        <translation>Fast read</translation>
    </message>
    <message>
        <source>按线路速度读取全部序列号（与“读全部”相同的命令、校验和记录），结束时一个提示框列出失败的位置</source>
        <translation>Read all serial numbers at line speed (the same commands, checks and records as &quot;Read all&quot;); at the end one box lists the positions that failed</translation>
    </message>
    <message>
        <source>快速写入并校验</source>
        <translation>Fast write and check</translation>
    </message>
    <message>
        <source>按线路速度写入导入的全部序列号并读回校验（与“自动写入”和“写入后校验”相同的命令、校验和记录），结束时一个提示框列出失败的位置</source>
        <translation>Write all imported serial numbers at line speed and read them back (the same commands, checks and records as &quot;Auto write&quot; and &quot;Check after writing&quot;); at the end one box lists the positions that failed</translation>
    </message>
    <message>
        <source>帮助(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>关于(&amp;A)</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>%1
版本 %2
构建 %3 (%4)

串口设置文件:
%5
窗口设置文件:
%6

%7</source>
        <translation>%1
Version %2
Build %3 (%4)

Port settings file:
%5
Window settings file:
%6

%7</translation>
    </message>
    <message>
        <source>串口打不开时，若设备属于 dialout 组（如 /dev/ttyUSB0），请执行
sudo adduser $USER dialout
将当前用户加入该组，然后注销并重新登录。</source>
        <translation>If a serial port does not open and its device belongs to the group dialout (as /dev/ttyUSB0 does), run
sudo adduser $USER dialout
to add your user to the group, then log out and in again.</translation>
    </message>
    <message>
        <source>语言 / Language</source>
        <translation>Language</translation>
    </message>
</context>
<context>
    <name>tq::OverviewPanel</name>
    <message>
        <source>过时</source>
        <translation>Stale</translation>
    </message>
    <message>
        <source>—</source>
        <translation>—</translation>
    </message>
</context>
<context>
    <name>tq::PortMapDialog</name>
    <message>
        <source>端口映射</source>
        <translation>Port mapping</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>说明</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>制造商</source>
        <translation>Manufacturer</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>设备路径或 tcp://主机:端口</source>
        <translation>Device path or tcp://host:port</translation>
    </message>
    <message>
        <source>分配</source>
        <translation>Assign</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>设备:</source>
        <translation>Device:</translation>
    </message>
    <message>
        <source>选中左侧端口，选择右侧检测到的设备或输入设备，然后点“分配”。保存后，下次打开端口时生效。</source>
        <translation>Select a port on the left, pick a detected device on the right or type one, then click &quot;Assign&quot;. Once saved, it applies the next time the port is opened.</translation>
    </message>
    <message>
        <source>%1（本次运行由 --map/TQ4710K_MAP 指定）</source>
        <translation>%1 (set for this run by --map/TQ4710K_MAP)</translation>
    </message>
    <message>
        <source>（默认 %1）</source>
        <translation> (default %1)</translation>
    </message>
    <message>
        <source>使用中 (进程 %1)</source>
        <translation>in use (process %1)</translation>
    </message>
    <message>
        <source>无权限</source>
        <translation>no permission</translation>
    </message>
    <message>
        <source>可用</source>
        <translation>available</translation>
    </message>
    <message>
        <source>设备格式有误：%1</source>
        <translation>Device not valid: %1</translation>
    </message>
    <message>
        <source>端口映射未能保存到 %1：%2</source>
        <translation>The port mapping could not be saved to %1: %2</translation>
    </message>
</context>
<context>
    <name>tq::PortsUi</name>
    <message>
        <source>无权限打开 %1（设备属于 %2 组）：请执行 sudo adduser %3 %2，然后注销并重新登录</source>
        <translation>No permission to open %1 (the device belongs to the group %2): run sudo adduser %3 %2, then log out and in again</translation>
    </message>
    <message>
        <source>端口(&amp;P)</source>
        <translation>&amp;Ports</translation>
    </message>
    <message>
        <source>端口映射…</source>
        <translation>Port mapping…</translation>
    </message>
    <message>
        <source>%1 已被另一程序占用</source>
        <translation>%1 is in use by another program</translation>
    </message>
    <message>
        <source>%1 已被进程 %2（%3）占用</source>
        <translation>%1 is in use by process %2 (%3)</translation>
    </message>
    <message>
        <source>%1：线路设置由设备服务器决定，此处不应用</source>
        <translation>%1: the device server sets the line; not applied here</translation>
    </message>
    <message>
        <source>请选择串口</source>
        <translation>Choose a port</translation>
    </message>
    <message>
        <source>设备已断开，等待重新连接：%1</source>
        <translation>Device unplugged, waiting for it: %1</translation>
    </message>
    <message>
        <source>设备已重新连接：%1</source>
        <translation>Device plugged in again: %1</translation>
    </message>
</context>
<context>
    <name>tq::PositionsModel</name>
    <message>
        <source>位置</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>读回</source>
        <translation>Read back</translation>
    </message>
</context>
<context>
    <name>tq::ProductionViews</name>
    <message>
        <source>生产记录</source>
        <translation>Production records</translation>
    </message>
    <message>
        <source>写入后校验</source>
        <translation>Check after write</translation>
    </message>
    <message>
        <source>可选，如扫描的产品条码</source>
        <translation>Scanned label</translation>
    </message>
    <message>
        <source>自动写入结束后逐个读回写入的序列号，与导入的文件比较，结果在结束时显示</source>
        <translation>After automatic writing, read back each serial number written and compare it with the imported file; the result is shown at the end</translation>
    </message>
    <message>
        <source>产品编号</source>
        <translation>Product no.</translation>
    </message>
    <message>
        <source>生产记录…</source>
        <translation>Production records…</translation>
    </message>
</context>
<context>
    <name>tq::RecordsDialog</name>
    <message>
        <source>已确认</source>
        <translation>Confirmed</translation>
    </message>
    <message>
        <source>未确认</source>
        <translation>Not confirmed</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>No reply</translation>
    </message>
    <message>
        <source>已读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>读回一致</source>
        <translation>Read back equal</translation>
    </message>
    <message>
        <source>读回不一致</source>
        <translation>Read back different</translation>
    </message>
    <message>
        <source>中断</source>
        <translation>Aborted</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>起始时间</source>
        <translation>Since</translation>
    </message>
    <message>
        <source>导出CSV…</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <source>生产记录</source>
        <translation>Production records</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>产品编号</source>
        <translation>Product no.</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Operation</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>尚无生产记录（%1）</source>
        <translation>No production records yet (%1)</translation>
    </message>
    <message>
        <source>无法读取生产记录：%1</source>
        <translation>The production records cannot be read: %1</translation>
    </message>
    <message>
        <source>共 %1 条记录（%2）</source>
        <translation>%1 records (%2)</translation>
    </message>
    <message>
        <source>CSV 文件(*.csv)|*.csv</source>
        <translation>CSV files (*.csv)|*.csv</translation>
    </message>
    <message>
        <source>导出生产记录</source>
        <translation>Export production records</translation>
    </message>
    <message>
        <source>生产记录导出失败：%1：%2</source>
        <translation>The records could not be exported: %1: %2</translation>
    </message>
</context>
<context>
    <name>tq::RecordsModel</name>
    <message>
        <source>开始时间</source>
        <translation>Started</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Operation</translation>
    </message>
    <message>
        <source>产品编号</source>
        <translation>Product no.</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>位置数</source>
        <translation>Positions</translation>
    </message>
    <message>
        <source>工位</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>说明</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>%1 → %2</source>
        <translation>%1 → %2</translation>
    </message>
</context>
<context>
    <name>tq::ScanDialog</name>
    <message>
        <source>查找模块</source>
        <translation>Find modules</translation>
    </message>
    <message>
        <source>串口:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>波特率:</source>
        <translation>Baud rates:</translation>
    </message>
    <message>
        <source>地址与范围，以逗号分隔，例如 1-247、7,9,200 或 1-10,200</source>
        <translation>Addresses and ranges, separated by commas, e.g. 1-247, 7,9,200 or 1-10,200</translation>
    </message>
    <message>
        <source>地址:</source>
        <translation>Addresses:</translation>
    </message>
    <message>
        <source> 毫秒</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>每个应答在其线路时间之外多等的时间（USB 串口适配器的延迟）</source>
        <translation>How much longer to wait for each reply than its time on the line (the delay of USB serial adapters)</translation>
    </message>
    <message>
        <source>等待余量:</source>
        <translation>Extra wait:</translation>
    </message>
    <message>
        <source>找到第一个模块即停止</source>
        <translation>Stop at the first module</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>方式</source>
        <translation>Method</translation>
    </message>
    <message>
        <source>传感器数</source>
        <translation>Sensors</translation>
    </message>
    <message>
        <source>温度1(℃)</source>
        <translation>Temp. 1 (℃)</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>使用</source>
        <translation>Use</translation>
    </message>
    <message>
        <source>在主窗口中选择该模块的波特率和串口，并填入设备地址；保存仍由“保存设置”完成</source>
        <translation>Choose the module&apos;s baud rate and port in the main window and fill in its address; &quot;Save&quot; still saves them</translation>
    </message>
    <message>
        <source>全部使用</source>
        <translation>Use all</translation>
    </message>
    <message>
        <source>在“总线”窗口中轮询表中的全部模块</source>
        <translation>Poll all modules of the table in the &quot;Bus&quot; window</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>（已打开）</source>
        <translation> (open)</translation>
    </message>
    <message>
        <source>（未打开）</source>
        <translation> (not open)</translation>
    </message>
    <message>
        <source>请至少选择一个波特率</source>
        <translation>Choose at least one baud rate</translation>
    </message>
    <message>
        <source>地址格式有误：地址为 0-249，以逗号分隔，例如 1-247、7,9,200 或 1-10,200</source>
        <translation>Addresses not valid: addresses are 0-249, separated by commas, e.g. 1-247, 7,9,200 or 1-10,200</translation>
    </message>
    <message>
        <source>串口未打开：请先在主窗口中选择串口</source>
        <translation>The serial port is not open: choose a port in the main window first</translation>
    </message>
    <message>
        <source>网络串口服务器保持其自身的波特率：只查找一遍，列出的波特率为当前设置 (%1)</source>
        <translation>A network serial server keeps its own baud rate: searching once; the baud rate listed is the current setting (%1)</translation>
    </message>
    <message>
        <source>波特率 %1，地址 %2：应答已损坏，不是模块</source>
        <translation>Baud rate %1, address %2: damaged reply, not a module</translation>
    </message>
    <message>
        <source>波特率 %1：应答已损坏（多个模块同时应答或线路干扰），逐个地址查询</source>
        <translation>Baud rate %1: damaged reply (several modules at once, or noise); asking each address</translation>
    </message>
    <message>
        <source>正在取消…</source>
        <translation>Cancelling…</translation>
    </message>
    <message>
        <source>广播读地址</source>
        <translation>Broadcast address read</translation>
    </message>
    <message>
        <source>地址 %1</source>
        <translation>Address %1</translation>
    </message>
    <message>
        <source>（%1/%2）</source>
        <translation> (%1/%2)</translation>
    </message>
    <message>
        <source>波特率 %1  %2  已找到 %3 个</source>
        <translation>Baud rate %1  %2  found %3</translation>
    </message>
    <message>
        <source>串口不接受该波特率：</source>
        <translation>The port does not take this baud rate: </translation>
    </message>
    <message>
        <source>查找完成：找到 %1 个模块</source>
        <translation>Search done: %1 modules found</translation>
    </message>
    <message>
        <source>查找完成：未找到模块</source>
        <translation>Search done: no module found</translation>
    </message>
    <message>
        <source>已找到模块</source>
        <translation>Module found</translation>
    </message>
    <message>
        <source>已取消：找到 %1 个模块</source>
        <translation>Cancelled: %1 modules found</translation>
    </message>
    <message>
        <source>串口出错，查找中止：</source>
        <translation>Serial port error, search stopped: </translation>
    </message>
    <message>
        <source>—</source>
        <translation>—</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>error</translation>
    </message>
    <message>
        <source>广播</source>
        <translation>Broadcast</translation>
    </message>
    <message>
        <source>查询</source>
        <translation>Query</translation>
    </message>
    <message>
        <source>已选用：%1，%2 波特，地址 %3。</source>
        <translation>Chosen: %1, %2 baud, address %3.</translation>
    </message>
    <message>
        <source>点击“保存设置”使波特率生效并保存。</source>
        <translation>Click &quot;Save&quot; to apply and save the baud rate.</translation>
    </message>
    <message>
        <source>已在“总线”窗口中轮询 %1 个模块</source>
        <translation>Polling %1 modules in the &quot;Bus&quot; window</translation>
    </message>
    <message>
        <source>已在“总线”窗口中轮询 %1 个模块；地址 %2 不在当前波特率 %3 下应答</source>
        <translation>Polling %1 modules in the &quot;Bus&quot; window; addresses %2 do not answer at the current baud rate %3</translation>
    </message>
</context>
<context>
    <name>tq::TrafficViews</name>
    <message>
        <source>通讯记录</source>
        <translation>Traffic journal</translation>
    </message>
    <message>
        <source>记录温度…</source>
        <translation>Record temperatures…</translation>
    </message>
    <message>
        <source>记录文件大小上限…</source>
        <translation>Recording file size limit…</translation>
    </message>
    <message>
        <source>CSV 文件(*.csv)|*.csv</source>
        <translation>CSV files (*.csv)|*.csv</translation>
    </message>
    <message>
        <source>记录温度</source>
        <translation>Record temperatures</translation>
    </message>
    <message>
        <source>该文件正由另一个温度记录写入：%1</source>
        <translation>Another temperature recording writes this file: %1</translation>
    </message>
    <message>
        <source>无法开始记录温度：%1：%2</source>
        <translation>The recording cannot start: %1: %2</translation>
    </message>
    <message>
        <source>正在记录温度：%1，已记录 %2 行</source>
        <translation>Recording: %1, %2 lines</translation>
    </message>
    <message>
        <source>记录文件大小上限无效：%1（应为字节数，或带 k、M，如 10M，至少 1k）</source>
        <translation>Size limit not valid: %1 (bytes, or with k or M, as in 10M; at least 1k)</translation>
    </message>
    <message>
        <source>记录文件将超过此大小时，另起一个文件（字节数，或带 k、M，如 10M，至少 1k）。
留空或 0：不限大小，每天一个文件。下次开始记录时生效。</source>
        <translation>A recording starts a further file before it grows past this size (bytes, or with k or M, as in 10M; at least 1k).
Empty or 0: no limit, one file a day. Applies from the next recording.</translation>
    </message>
    <message>
        <source>记录文件大小上限</source>
        <translation>Recording file size limit</translation>
    </message>
    <message>
        <source>记录文件大小上限未能保存到 %1，只在本次运行中有效。</source>
        <translation>The size limit could not be saved to %1; it holds for this run only.</translation>
    </message>
    <message>
        <source>温度记录已停止：%1：%2。数据查询照常进行，已记录的数据完好。</source>
        <translation>The temperature recording stopped: %1: %2. Polling goes on; the data recorded is intact.</translation>
    </message>
</context>
<context>
    <name>tq::TrendChart</name>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>温度 (℃)</source>
        <translation>Temperature (℃)</translation>
    </message>
    <message>
        <source>1 分钟</source>
        <translation>1 minute</translation>
    </message>
    <message>
        <source>10 分钟</source>
        <translation>10 minutes</translation>
    </message>
    <message>
        <source>1 小时</source>
        <translation>1 hour</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>保存图片...</source>
        <translation>Save picture...</translation>
    </message>
    <message>
        <source>时间范围</source>
        <translation>Span</translation>
    </message>
    <message>
        <source>已缩放，图表暂停；点击“继续”恢复</source>
        <translation>Zoomed, chart paused; click &quot;Resume&quot; to go on</translation>
    </message>
    <message>
        <source>00:00:00  24# -000.00 ℃</source>
        <translation>00:00:00  24# -000.00 ℃</translation>
    </message>
    <message>
        <source>
%1#  %2 ℃</source>
        <translation>
%1#  %2 ℃</translation>
    </message>
    <message>
        <source>TQ4710K 趋势图  %1 – %2</source>
        <translation>TQ4710K trend  %1 – %2</translation>
    </message>
    <message>
        <source>设备地址 %1  COM%2 %3 波特</source>
        <translation>Address %1  COM%2 %3 baud</translation>
    </message>
    <message>
        <source>保存趋势图</source>
        <translation>Save the trend chart</translation>
    </message>
    <message>
        <source>PNG 图片 (*.png)</source>
        <translation>PNG pictures (*.png)</translation>
    </message>
    <message>
        <source>无法保存图片: %1</source>
        <translation>The picture cannot be saved: %1</translation>
    </message>
</context>
</TS>
