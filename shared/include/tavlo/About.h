#pragma once

// The About box both programs show; each program gives its own texts and picture style.

#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QFrame;

struct AboutTexts {
    QString caption;     // the dialog's title
    QString productName; // "Tavlo Plotwell", "Tavlo Runwright"
    QString version;     // "Version 1.0.3.2"
    bool transparentPicture = true;
};

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(const AboutTexts& texts, QWidget* parent = nullptr);

    // The maker's web page, shown by Label4 and opened by a click on it.
    static const char* const WebAddress;

    // Opens a document or address through the shell; programs install their shell here.
    // The result is not looked at.
    static std::function<void(const std::string&)>& openDocument();

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Label4;
    QPushButton* OKButton;

public slots:
    void Label4Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
