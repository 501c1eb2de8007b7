-- Writes one phase of the benchmark database: every row whose number lies in the phase's ranges.
-- bench/run fills in the @…@ markers, converts the text to Windows-1252 and runs it through isql-fb
-- twice: through character set NONE before the domains are switched (the damaged form), and
-- through WIN1252 afterwards (the correct form). A row's content depends only on the seed, its
-- table and its number, so every split of the rows into the two phases means the same database.
set term ^;

execute block as
  declare variable x bigint;
  declare variable i integer;
  declare variable k integer;
  declare variable n integer;
  declare variable pay integer;
  declare variable nr_string varchar(80) character set @CS@;
  declare variable aktz varchar(80) character set @CS@;
  declare variable art varchar(250) character set @CS@;
  declare variable empf varchar(250) character set @CS@;
  declare variable stand varchar(250) character set @CS@;
  declare variable bem varchar(1000) character set @CS@;
  declare variable bearb varchar(250) character set @CS@;
  declare variable t varchar(250) character set @CS@;

  -- Minimal standard generator: deterministic and small enough for bigint arithmetic.
  declare function nx(x bigint) returns bigint as
  begin
    return mod(x * 48271, 2147483647);
  end

  -- The starting state of one row, from the seed, the table and the row's number.
  declare function rowstate(salt integer, id integer) returns bigint as
    declare variable x bigint;
  begin
    x = mod(@SEED@ * 7919 + salt * 104729 + id * 2654435, 2147483646) + 1;
    x = mod(x * 48271, 2147483647);
    x = mod(x * 48271, 2147483647);
    return mod(x * 48271, 2147483647);
  end

  declare function vorname(i integer) returns varchar(20) character set @CS@ as
  begin
    return decode(mod(i, 20), 0, 'Jürgen', 1, 'Anna', 2, 'Sören', 3, 'Björn', 4, 'Günther', 5, 'Käthe',
      6, 'Özlem', 7, 'Jörg', 8, 'Hans', 9, 'Maria', 10, 'Peter', 11, 'Ursula', 12, 'Michael', 13, 'Renée',
      14, 'Thomas', 15, 'Lena', 16, 'Matthias', 17, 'Bärbel', 18, 'Klaus', 'Sabine');
  end

  declare function nachname(i integer) returns varchar(20) character set @CS@ as
  begin
    return decode(mod(i, 24), 0, 'Müller', 1, 'Schäfer', 2, 'Weiß', 3, 'Groß', 4, 'Kühn', 5, 'Schröder',
      6, 'Bäumer', 7, 'Fuß', 8, 'Öztürk', 9, 'Schmidt', 10, 'Meyer', 11, 'Wagner', 12, 'Becker',
      13, 'Hoffmann', 14, 'Schulz', 15, 'Koch', 16, 'Richter', 17, 'Klein', 18, 'Wolf', 19, 'Neumann',
      20, 'Schwarz', 21, 'Krüger', 22, 'Hartmann', 'Lange');
  end

  declare function rechnungsart(i integer) returns varchar(40) character set @CS@ as
  begin
    return decode(mod(i, 8), 0, 'Schlussrechnung', 1, 'Abschlagsrechnung', 2, 'Gutschrift',
      3, 'Stornorechnung über Teilbetrag', 4, 'Teilrechnung', 5, 'Anzahlungsrechnung', 6, 'Korrekturrechnung',
      'Sammelrechnung');
  end

  declare function ort(i integer) returns varchar(40) character set @CS@ as
  begin
    return decode(mod(i, 14), 0, '50667 Köln', 1, '80331 München', 2, '40212 Düsseldorf', 3, '01067 Dresden',
      4, '33602 Bielefeld', 5, '70173 Stuttgart', 6, '20095 Hamburg', 7, '10115 Berlin',
      8, '60311 Frankfurt am Main', 9, '90402 Nürnberg', 10, '04109 Leipzig', 11, '28195 Bremen',
      12, '48143 Münster', '97070 Würzburg');
  end

  declare function strasse(i integer) returns varchar(40) character set @CS@ as
  begin
    return decode(mod(i, 12), 0, 'Hauptstraße', 1, 'Bahnhofstraße', 2, 'Königsallee', 3, 'Am Anger',
      4, 'Lindenstraße', 5, 'Marktplatz', 6, 'Schloßallee', 7, 'Gartenweg', 8, 'Mühlenweg', 9, 'Kirchgasse',
      10, 'Rosenstraße', 'Dorfstraße');
  end

  declare function firma(i integer) returns varchar(40) character set @CS@ as
  begin
    return decode(mod(i, 12), 0, 'Bäckerei', 1, 'Gärtnerei', 2, 'Möbelhaus', 3, 'Praxis Dr.', 4, 'Elektro',
      5, 'Sanitär', 6, 'Autohaus', 7, 'Metzgerei', 8, 'Blumenladen', 9, 'Ingenieurbüro', 10, 'Steuerbüro',
      'Druckerei');
  end

  declare function rechtsform(i integer) returns varchar(40) character set @CS@ as
  begin
    return decode(mod(i, 10), 0, ' GmbH', 1, ' KG', 2, ' e. K.', 3, ' AG', 4, ' GbR', 5, ' GmbH & Co. KG',
      6, ' OHG', 7, ' UG (haftungsbeschränkt)', 8, '', ' mbH');
  end

  declare function zstand(i integer, betrag integer) returns varchar(80) character set @CS@ as
  begin
    return decode(mod(i, 12), 0, 'offen', 1, 'bezahlt', 2, 'vollständig bezahlt',
      3, 'Teilzahlung über ' || betrag || ',00 € erhalten', 4, 'Mahnung 1 versandt', 5, 'Mahnung 2 versandt',
      6, '', 7, 'bezahlt per Überweisung', 8, 'Zahlung angekündigt – Eingang prüfen',
      9, 'Ratenzahlung vereinbart', 10, 'Inkasso übergeben', 'storniert');
  end

  declare function satz(i integer) returns varchar(80) character set @CS@ as
  begin
    return decode(mod(i, 16),
      0, 'Lieferung frühestens ab 3. März; Rückfragen bitte an Frau Weiß.',
      1, 'Abschlag gemäß Vertrag vom 1. Februar – 30 % der Auftragssumme.',
      2, 'Gutschrift für zurückgesandte Ware („Modell Süd“, 2 Stück).',
      3, 'Storno der Position 3 (Sessel „Hamburg“); Restbetrag ± 0 €.',
      4, 'Zahlung über 1.190,00 € am 12. Januar eingegangen.',
      5, 'Bitte geben Sie bei der Überweisung die Rechnungsnummer an.',
      6, 'Die Ware bleibt bis zur vollständigen Bezahlung unser Eigentum.',
      7, 'Leistungszeitraum: Januar bis März.',
      8, 'Skonto nur bei Zahlungseingang innerhalb von 10 Tagen.',
      9, 'Anfahrt und Entsorgung pauschal berechnet.',
      10, 'Kunde wünscht Rechnung per E-Mail.',
      11, 'Montage durch Herrn Krüger am Dienstag, 14. Mai.',
      12, 'Preisänderung laut Schreiben vom 2. Oktober berücksichtigt.',
      13, 'Reklamation vom 5. Juni erledigt – Gutschrift folgt.',
      14, 'Lieferschein Nr. 4711 liegt bei.',
      'Zahlungserinnerung telefonisch am 20. Juli.');
  end

  declare function zahlungsart(i integer) returns varchar(80) character set @CS@ as
  begin
    return decode(mod(i, 10), 0, 'Überweisung', 1, 'Lastschrift (SEPA)', 2, 'Bar', 3, 'Scheck',
      4, 'EC-Karte', 5, 'Kreditkarte', 6, 'PayPal', 7, 'Verrechnung mit Gutschrift über 150,00 €',
      8, 'Skontoabzug 2 %', 'Ratenzahlung – 1. Rate');
  end

  declare function bedingung(i integer) returns varchar(80) character set @CS@ as
  begin
    return decode(mod(i, 6), 0, ' ohne Abzug', 1, ' mit 2 % Skonto', 2, ' netto Kasse',
      3, '. Bitte überweisen Sie den Betrag auf das unten genannte Konto.', 4, ' – bei Lastschrift 3 % Nachlass',
      '');
  end

begin
  -- Look-up tables: @SMALL@ rows each.
  i = @S_FROM@;
  while (i <= @S_TO@) do
  begin
    x = rowstate(1, i);
    x = nx(x); t = 'Zahlbar innerhalb von ' || (7 * (1 + mod(x, 6))) || ' Tagen';
    x = nx(x); t = t || bedingung(x);
    if (mod(i, 23) = 0) then t = null;
    insert into N_ZAHLUNGSTEXT (ID, BEZ) values (:i, :t);
    x = rowstate(2, i);
    x = nx(x); t = vorname(x);
    x = nx(x); t = t || ' ' || nachname(x);
    insert into N_MITARBEITER (ID, BEZ) values (:i, :t);
    x = rowstate(3, i);
    x = nx(x); t = rechnungsart(x) || ' Nr. ' || i;
    x = nx(x); if (mod(x, 3) = 0) then t = t || ' – ' || firma(x);
    insert into N_RECHNUNGSART (ID, BEZ) values (:i, :t);
    i = i + 1;
  end

  -- Invoices, each with 0 to 3 payments (1.5 on average), numbered in invoice order.
  select coalesce(max(ID), 0) from ZAHLUNG into :pay;
  i = @R_FROM@;
  while (i <= @R_TO@) do
  begin
    x = rowstate(4, i);
    nr_string = 'RE-' || (2012 + (i - 1) * 12 / @ROWS@) || '-' || lpad(i, 7, '0');
    x = nx(x); aktz = 'Az. ' || (1 + mod(x, 999)) || '/' || (12 + mod(x, 12));
    x = nx(x); aktz = aktz || ' ' || nachname(x);
    if (mod(x, 10) = 0) then aktz = null;
    x = nx(x); art = rechnungsart(x);
    if (mod(x, 50) = 0) then art = null;
    x = nx(x);
    if (mod(x, 5) < 3) then
    begin
      empf = firma(x);
      x = nx(x); empf = empf || ' ' || nachname(x);
      x = nx(x); empf = empf || rechtsform(x);
    end
    else
    begin
      empf = vorname(x);
      x = nx(x); empf = empf || ' ' || nachname(x);
    end
    x = nx(x); empf = empf || ', ' || strasse(x) || ' ' || (1 + mod(x, 120));
    x = nx(x); empf = empf || ', ' || ort(x);
    x = nx(x); stand = zstand(x, 50 + mod(x, 950));
    if (mod(x, 20) = 0) then stand = null;
    -- Remarks: mostly a sentence or a few, sometimes none, a few of nearly full length.
    x = nx(x);
    n = decode(mod(x, 20), 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 1, 8, 1, 9, 1, 10, 1, 11, 1, 12, 2,
      13, 2, 14, 2, 15, 3, 16, 3, 17, 4, 18, 6, 14);
    bem = null;
    if (mod(x, 37) = 0) then bem = '';
    k = 0;
    while (k < n) do
    begin
      x = nx(x);
      bem = coalesce(bem || ' ', '') || satz(x);
      k = k + 1;
    end
    x = nx(x); bearb = vorname(3 * mod(x, 30)) || ' ' || nachname(7 * mod(x, 30));
    if (mod(x, 40) = 0) then bearb = null;
    x = nx(x);
    insert into RECHNUNG (ID, NR_STRING, AKTZ, RECHUNGS_ART, EMPFAENGER, ZAHLUNGSVORGANG_ZAHLUNGSSTAND,
                          BEMERKUNGEN, BEARBEITER, BETRAG)
      values (:i, :nr_string, :aktz, :art, :empf, :stand, :bem, :bearb, (:x - 1000000000) / 100000.00);

    x = nx(x);
    n = decode(mod(x, 10), 0, 0, 1, 1, 2, 1, 3, 1, 4, 1, 5, 2, 6, 2, 7, 2, 8, 2, 3);
    k = 0;
    while (k < n) do
    begin
      x = nx(x);
      pay = pay + 1;
      t = zahlungsart(x);
      if (mod(x, 30) = 0) then t = null;
      insert into ZAHLUNG (ID, RECHNUNG_ID, ART, BETRAG) values (:pay, :i, :t, mod(:x, 500000) / 100.00);
      k = k + 1;
    end
    i = i + 1;
  end
end^

set term ;^
commit;
