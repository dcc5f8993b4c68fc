#pragma once
// Exception classes of the program. Every class derives from KestrovaException,
// which derives from std::exception and carries a translated or fixed
// message as QString (what() gives it as UTF-8).
#include <QByteArray>
#include <QString>
#include <exception>

class KestrovaException : public std::exception {
public:
    explicit KestrovaException(const QString& message, int code = 0)
        : fMessage(message), fCode(code), fUtf8(message.toUtf8()) {}
    ~KestrovaException() override = default;

    const QString& Message() const noexcept { return fMessage; }
    // Optional error number for the log ("ErrorCode: #n"); 0 when none.
    int Code() const noexcept { return fCode; }
    const char* what() const noexcept override { return fUtf8.constData(); }

private:
    QString fMessage;
    int fCode;
    QByteArray fUtf8;
};

#define KESTROVA_DECLARE_EXCEPTION(Name)                                         \
    class Name : public KestrovaException {                                          \
    public:                                                                      \
        using KestrovaException::KestrovaException;                                      \
    };

KESTROVA_DECLARE_EXCEPTION(XmlException)   // phrase XML cannot be read
KESTROVA_DECLARE_EXCEPTION(FileException)  // file or container failures
KESTROVA_DECLARE_EXCEPTION(DataException)  // invalid phrase-tree operations
KESTROVA_DECLARE_EXCEPTION(PasswordException)  // password refused
KESTROVA_DECLARE_EXCEPTION(ClipboardException)   // clipboard failures
KESTROVA_DECLARE_EXCEPTION(EListError)     // list index out of range
KESTROVA_DECLARE_EXCEPTION(EConvertError)  // text is not a number

#undef KESTROVA_DECLARE_EXCEPTION

// The message of a caught exception, for error texts: what() of a
// std::exception, "unknown error" for anything else.
inline QString ExceptionText(std::exception_ptr p)
{
    try {
        std::rethrow_exception(p);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
