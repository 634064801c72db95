-- Tables of a plumb-line installation as the viewer reads them.
CREATE TABLE IF NOT EXISTS elements (
  id   INT NOT NULL PRIMARY KEY,
  name VARCHAR(255) NULL
) DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS sensors (
  id         INT NOT NULL PRIMARY KEY,
  name       VARCHAR(255) NULL,
  element    INT NULL,
  sensortype INT NULL,
  x0         DOUBLE NULL,
  y0         DOUBLE NULL
) DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS bobanchordata (
  id     INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  sensor INT NOT NULL,
  `date` DATETIME NULL,
  x      DOUBLE NULL,
  y      DOUBLE NULL,
  mx     DOUBLE NULL,
  my     DOUBLE NULL,
  KEY sensor_date (sensor, `date`)
) DEFAULT CHARSET=utf8mb4;
