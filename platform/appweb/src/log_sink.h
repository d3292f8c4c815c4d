// Where the error log goes.
#ifndef PLATFORM_APPWEB_SRC_LOG_SINK_H_
#define PLATFORM_APPWEB_SRC_LOG_SINK_H_

namespace appweb {

/// Sends log lines to fd (closed later when owned); stderr until set.
void setLogSink(int fd, bool owned);

}  // namespace appweb

#endif  // PLATFORM_APPWEB_SRC_LOG_SINK_H_
