/*
 * Defines, by macro, a shell constructor for a dialog: parented to the main form and given its
 * object name.
 */
#include "FormShells.h"

#include "Unit1.h"

#define TAVLO_FORM_SHELL_CTOR(Class, Name)                                                         \
    Class::Class(TForm1& form1) : QDialog(&form1) {                                                \
        setObjectName(QStringLiteral(Name));                                                       \
    }

TAVLO_FORM_SHELL_CTOR(TFrmDuplicateDev, "FrmDuplicateDev")
