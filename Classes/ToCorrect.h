#pragma once
#include <QString>

// One column that the repair moves through a temporary WIN1251 domain into a fresh column.
class TToCorrect {
public:
    TToCorrect(QString TableName, QString FieldName, QString TempFieldName, QString FieldLength, QString DomainName,
               QString TempDomainName)
        : FTableName(std::move(TableName)), FFieldName(std::move(FieldName)),
          FTempFieldName(std::move(TempFieldName)), FFieldLength(std::move(FieldLength)),
          FDomainName(std::move(DomainName)), FTempDomainName(std::move(TempDomainName)) {}

    const QString FTableName;
    const QString FFieldName;
    const QString FTempFieldName;
    const QString FFieldLength;  // in characters, as decimal text
    const QString FDomainName;
    const QString FTempDomainName;
};
